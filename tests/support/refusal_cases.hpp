#pragma once
// The bridge's plain-text refusals, written once: every transport (the window's script messages, `serve`,
// `invoke`) and the request decoding they share run this table and must give these words exactly.
#include <string>
#include <vector>

namespace trackweld::testing {

struct RefusalCase {
  const char* what;
  std::string command;
  std::string arguments;  // the argument text as a transport receives it
  std::string refusal;
  // The window carries its arguments inside one JSON message, so text that is not JSON cannot reach it there.
  bool reaches_window = true;
};

// `depth` arrays, one inside the other.
inline std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `depth` objects, each the value of the one around it: {"a":{"a":…null…}}.
inline std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "null" + std::string(depth, '}');
}

// A preset document whose settings are `settings` (JSON text).
inline std::string preset_with_settings(const std::string& settings, const std::string& name = "deep") {
  return R"({"schemaVersion":"1.0","trackweldVersion":"1.5.0","name":")" + name +
         R"(","createdAt":"2026-05-15T00:00:00Z","tasksTemplate":[],"settings":)" + settings + "}";
}

inline const std::vector<RefusalCase>& refusal_cases() {
  static const std::vector<RefusalCase> cases = {
      {"unknown command", "no_such_command", "{}", "command no_such_command not found"},
      {"name in another letter case", "Get_Platform_Info", "{}",
       "command Get_Platform_Info not found; did you mean get_platform_info?"},
      {"a misspelt name", "probe_vidoe", "{}", "command probe_vidoe not found; did you mean probe_video?"},
      {"arguments not JSON", "get_platform_info", "{not json",
       "invalid args for command `get_platform_info`: the arguments are not valid JSON", false},
      {"arguments not an object", "get_platform_info", "[1]",
       "invalid args for command `get_platform_info`: expected an object, got a sequence"},
      {"a key given twice", "probe_video", R"({"args":{"path":"/a","path":"/b"}})",
       "invalid args for command `probe_video`: duplicate field `path`"},
      {"the record outside args", "execute_plan", R"({"plan":{}})",
       "invalid args `args` for command `execute_plan`: missing required key `args`; the arguments go under `args`, "
       "for example {\"args\":{\"plan\":{}}}"},
      {"the record's keys at the top level, the record optional", "pick_custom_ffmpeg_path", R"({"title":"Pick"})",
       "invalid args for command `pick_custom_ffmpeg_path`: unknown field `title`, expected `args`; the arguments go "
       "under `args`, for example {\"args\":{\"title\":\"Pick\"}}"},
      {"a required key missing", "probe_video", R"({"args":{}})",
       "invalid args `args` for command `probe_video`: missing field `path`"},
      {"a key of the wrong type", "probe_video", R"({"args":{"path":5}})",
       "invalid args `args` for command `probe_video`: invalid type for `path`: integer `5`, expected a string"},
      {"a key the record does not have", "list_folder", R"({"args":{"path":"/","title":"Pick"}})",
       "invalid args `args` for command `list_folder`: unknown field `title`, expected one of `path`, `extensions`"},
      {"arguments for a command that takes none", "get_platform_info", R"({"args":{}})",
       "invalid args for command `get_platform_info`: unknown field `args`, there are no fields"},
      // Nesting: 64 levels of arguments are read (and then decoded); one more is refused before any
      // command sees them, however deep the rest goes.
      {"arguments nested to the limit", "save_app_config",
       R"({"args":{"config":{"lastSettings":)" + nested_arrays(61) + "}}}",
       "invalid args `args` for command `save_app_config`: missing field `schemaVersion`"},
      {"plan warnings one level past the limit", "execute_plan",
       R"({"args":{"plan":{"warnings":)" + nested_arrays(62) + "}}}",
       "invalid args for command `execute_plan`: the arguments nest deeper than 64 levels"},
      {"preset settings nested 60,000 deep", "save_user_preset",
       R"({"args":{"overwrite":true,"preset":)" + preset_with_settings(nested_arrays(60000)) + "}}",
       "invalid args for command `save_user_preset`: the arguments nest deeper than 64 levels"},
      {"config lastSettings nested 60,000 deep", "save_app_config",
       R"({"args":{"config":{"schemaVersion":"1.0","lastSettings":)" + nested_arrays(60000) + "}}}",
       "invalid args for command `save_app_config`: the arguments nest deeper than 64 levels"},
      {"objects nested past the limit", "probe_video", nested_objects(65),
       "invalid args for command `probe_video`: the arguments nest deeper than 64 levels"},
  };
  return cases;
}

}  // namespace trackweld::testing
