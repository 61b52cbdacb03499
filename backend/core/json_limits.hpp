#pragma once
// How large and how deeply nested a JSON text the program reads may be, and the one bounded reader every JSON
// input goes through (command arguments from any transport, stored files, ffprobe's reports).
//
// The depth bound is what keeps every later step safe: nlohmann's parser keeps its own stack, but copying,
// comparing and dumping a value recurse once per level, so a text of a few hundred kilobytes nested 100,000
// deep would overflow the thread's stack long after it was read. Real documents nest about 8 deep (a plan
// with its settings and task snapshots, inside the command's arguments); 64 is far beyond them and shallow
// enough for any stack, a sanitizer's included.
//
// Depth counts containers inside containers: `1` and `"a"` are 0 deep, `{}` and `[1]` 1, `{"a":[]}` 2.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trackweld {

struct JsonLimits {
  std::size_t max_bytes;
  std::size_t max_depth;
};

inline constexpr std::size_t max_json_depth = 64;

// A command's argument text, whichever transport carries it: an execution plan of thousands of operations
// is tens of megabytes (about 5 KB an operation); serve's request body limit is the same figure.
inline constexpr JsonLimits request_json_limits{64 * 1024 * 1024, max_json_depth};
// config.json and preset files (stored, imported, bundled): a few kilobytes each in real use. Whatever a
// command stores is written within the same limits, so a saved file always reads back.
inline constexpr JsonLimits stored_json_limits{4 * 1024 * 1024, max_json_depth};
// ffprobe's report of one file: its streams, chapters and tags.
inline constexpr JsonLimits tool_report_json_limits{64 * 1024 * 1024, max_json_depth};

// Why a text was not read: not JSON at all, or JSON past one of the limits.
struct JsonReadError {
  enum class Kind { Syntax, TooLarge, TooDeep };
  Kind kind;
  std::string detail;  // "the JSON text nests deeper than 64 levels", or the parser's description
  bool is_over_limit() const { return kind != Kind::Syntax; }
};

// Called for each parser event, as nlohmann's parser callback (depth, event, value); may keep notes, and
// its return value is ignored (nothing is left out).
using JsonParseWatch = std::function<void(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed)>;

// The whole text as one JSON value (white space may follow), or why not. A key given twice keeps its last
// value; a `watch` sees every key and can refuse repetitions (strict_json does).
std::expected<nlohmann::json, JsonReadError> parse_bounded_json(std::string_view text, const JsonLimits& limits,
                                                                const JsonParseWatch& watch = nullptr);

// The text `value.dump(indent)` would give, or an error once it would pass `max_bytes` (or, as dump() would
// throw, for a string that is not UTF-8): two-space indentation multiplies a deeply nested value's size many times
// over, so the text is never built past the limit.
std::expected<std::string, std::string> bounded_dump(const nlohmann::json& value, int indent, std::size_t max_bytes);
std::expected<std::string, std::string> bounded_dump(const nlohmann::ordered_json& value, int indent,
                                                     std::size_t max_bytes);

// "4 MiB": a byte limit as the messages name it.
std::string describe_byte_limit(std::size_t bytes);

}  // namespace trackweld
