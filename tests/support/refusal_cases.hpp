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
  };
  return cases;
}

}  // namespace trackweld::testing
