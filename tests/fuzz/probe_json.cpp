// ffprobe's JSON report read into probe records, and probe records as clients send them back (inside a
// plan): whatever decodes must survive its own round trip unchanged.
#include "core/json_decode.hpp"
#include "core/json_limits.hpp"
#include "media/probe.hpp"

using namespace trackweld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Read as the probe reads ffprobe's output.
  auto read = parse_bounded_json(std::string_view(reinterpret_cast<const char*>(data), size), tool_report_json_limits);
  if (!read) return 0;
  const nlohmann::json& report = *read;
  if (auto video = media::parse_video_probe(report)) {
    auto again = media::decode_video_probe(nlohmann::json::parse(media::to_json(*video).dump()));
    if (media::to_json(again) != media::to_json(*video)) __builtin_trap();
  }
  if (auto audio = media::parse_audio_probe(report)) {
    auto again = media::decode_audio_probe(nlohmann::json::parse(media::to_json(*audio).dump()));
    if (media::to_json(again) != media::to_json(*audio)) __builtin_trap();
  }
  try {
    (void)media::to_json(media::decode_video_probe(report));
  } catch (const decode::DecodeError&) {
  } catch (const nlohmann::json::exception&) {
  }
  try {
    (void)media::to_json(media::decode_audio_probe(report));
  } catch (const decode::DecodeError&) {
  } catch (const nlohmann::json::exception&) {
  }
  if (report.is_string()) (void)media::frame_rate_from_ratio(report.get<std::string>());
  return 0;
}
