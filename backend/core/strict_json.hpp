#pragma once
// Reading stored JSON documents strictly: the whole text must be one JSON value (white space may
// follow), and a key given twice in one object is an error rather than a silent "last one wins".
// Both readers go through the bounded parse (json_limits.hpp): the caller says which limits apply.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_limits.hpp"

namespace trackweld {

// The value, or the reader's description of what is wrong ("duplicate field `name`", "parse error at ...",
// "the JSON text nests deeper than 64 levels").
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text,
                                                             const JsonLimits& limits = request_json_limits);

// The first key found twice in one object, and where: the key of the outermost object under which it
// sits (none when the outermost object itself holds it twice).
struct DuplicateKey {
  std::string key;
  std::optional<std::string> outer_key;
  std::string description() const { return "duplicate field `" + key + "`"; }
};

// The whole text read with nothing refused but syntax and the limits: the value (a repeated key keeps its
// last value) and the first repeated key, so a reader can say in which part of a message the repetition is.
struct JsonWithDuplicates {
  nlohmann::json value;
  std::optional<DuplicateKey> duplicate;
};
// `also_watch` sees the parser's events too (the window's bridge notes the command's name with it).
std::expected<JsonWithDuplicates, JsonReadError> parse_json_noting_duplicates(
    std::string_view text, const JsonLimits& limits, const JsonParseWatch& also_watch = nullptr);

}  // namespace trackweld
