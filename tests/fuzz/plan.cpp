// Plan decoding (the largest record a client sends) and, for every plan that decodes, the ffmpeg
// argument list of each of its operations.
#include "execution/plan.hpp"
#include "core/json_decode.hpp"
#include "core/strict_json.hpp"
#include "execution/ffmpeg_args.hpp"

using namespace trackweld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = parse_strict_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  try {
    auto args = execution::decode_execute_plan_args(*parsed);
    for (const auto& operation : args.plan.operations) {
      auto ffmpeg_args = execution::build_ffmpeg_args(operation);
      (void)execution::args_log_text(ffmpeg_args);
    }
  } catch (const decode::DecodeError&) {
  } catch (const nlohmann::json::exception&) {
  }
  try {
    (void)execution::decode_cancel_execution_args(*parsed);
  } catch (const decode::DecodeError&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
