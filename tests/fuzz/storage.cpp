// Preset files and config.json as read from disk. A preset that reads must be written back to text that
// reads as the same preset; a config that decodes must decode the same from its own written form.
#include "core/json_decode.hpp"
#include "core/strict_json.hpp"
#include "storage/app_config.hpp"
#include "storage/preset.hpp"
#include "storage/user_presets.hpp"

using namespace trackweld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto preset = storage::parse_preset_text(text)) {
    // What reads is within the limits a written file must keep, except that indentation can make it larger.
    if (auto written = storage::preset_file_text(*preset)) {
      auto again = storage::parse_preset_text(*written);
      if (!again || storage::preset_file_text(*again) != written) __builtin_trap();
    }
    (void)storage::preset_file_name(preset->name);
  }
  if (auto parsed = parse_strict_json(text, stored_json_limits)) {
    try {
      auto config = storage::decode_app_config(*parsed);
      auto again = storage::decode_app_config(nlohmann::json::parse(storage::app_config_to_json(config).dump()));
      if (!(again == config)) __builtin_trap();
    } catch (const decode::DecodeError&) {
    } catch (const nlohmann::json::exception&) {
    }
  }
  return 0;
}
