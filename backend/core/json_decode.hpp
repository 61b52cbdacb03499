#pragma once
// Strict decoding of command arguments and stored records.
// Decoders throw DecodeError; the command table turns it into the bridge's plain-text refusal, and
// storage code turns it into its own error value. Nothing outside decoding sees the exception.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trackweld::decode {

using Json = nlohmann::json;

class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const std::string& what) : std::runtime_error(what) {}
};

// A failure inside the record carried under one key of a command's argument object.
class KeyedDecodeError : public DecodeError {
 public:
  KeyedDecodeError(std::string key, const std::string& what) : DecodeError(what), key_(std::move(key)) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// Short description of a value's type for messages: "a string", "null", "an integer", ...
std::string describe(const Json& value);

[[noreturn]] void missing(std::string_view key);
[[noreturn]] void wrong_type(std::string_view key, const Json& value, std::string_view expected);

const Json& require_object(const Json& value, std::string_view what);
// The field, which must be present (null counts as present here; the typed readers reject it).
const Json& field(const Json& object, std::string_view key);
// Absent and null both mean none.
const Json* optional_field(const Json& object, std::string_view key);

std::string as_string(const Json& value, std::string_view key);
bool as_bool(const Json& value, std::string_view key);
double as_f64(const Json& value, std::string_view key);     // any JSON number
std::uint32_t as_u32(const Json& value, std::string_view key);  // integers only: 2.0 and -1 are refused
std::uint64_t as_u64(const Json& value, std::string_view key);
std::vector<std::string> as_string_list(const Json& value, std::string_view key);

std::string required_string(const Json& object, std::string_view key);
bool required_bool(const Json& object, std::string_view key);
double required_f64(const Json& object, std::string_view key);
std::uint32_t required_u32(const Json& object, std::string_view key);
std::optional<std::string> optional_string(const Json& object, std::string_view key);
std::optional<double> optional_f64(const Json& object, std::string_view key);
std::optional<std::uint32_t> optional_u32(const Json& object, std::string_view key);

}  // namespace trackweld::decode
