#pragma once
// Reading stored JSON documents strictly: the whole text must be one JSON value (white space may
// follow), and a key given twice in one object is an error rather than a silent "last one wins".
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trackweld {

// The value, or the reader's description of what is wrong ("duplicate field `name`", "parse error at ...").
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

}  // namespace trackweld
