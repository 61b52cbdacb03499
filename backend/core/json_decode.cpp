#include "core/json_decode.hpp"

#include <cmath>
#include <limits>

namespace trackweld::decode {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::object: return "a map";
    case Json::value_t::array: return "a sequence";
    default: return "an unsupported value";
  }
}

void missing(std::string_view key) { throw DecodeError("missing field `" + std::string(key) + "`"); }

void wrong_type(std::string_view key, const Json& value, std::string_view expected) {
  throw DecodeError("invalid type for `" + std::string(key) + "`: " + describe(value) + ", expected " +
                    std::string(expected));
}

const Json& require_object(const Json& value, std::string_view what) {
  if (!value.is_object()) wrong_type(what, value, "a map");
  return value;
}

const Json& field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) missing(key);
  return *it;
}

const Json* optional_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string as_string(const Json& value, std::string_view key) {
  if (!value.is_string()) wrong_type(key, value, "a string");
  return value.get<std::string>();
}

bool as_bool(const Json& value, std::string_view key) {
  if (!value.is_boolean()) wrong_type(key, value, "a boolean");
  return value.get<bool>();
}

double as_f64(const Json& value, std::string_view key) {
  if (!value.is_number()) wrong_type(key, value, "f64");
  return value.get<double>();
}

std::uint64_t as_u64(const Json& value, std::string_view key) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  wrong_type(key, value, "u64");
}

std::uint32_t as_u32(const Json& value, std::string_view key) {
  if (!value.is_number_integer() && !value.is_number_unsigned()) wrong_type(key, value, "u32");
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
    wrong_type(key, value, "u32");
  }
  std::uint64_t v = value.get<std::uint64_t>();
  if (v > std::numeric_limits<std::uint32_t>::max()) wrong_type(key, value, "u32");
  return static_cast<std::uint32_t>(v);
}

std::vector<std::string> as_string_list(const Json& value, std::string_view key) {
  if (!value.is_array()) wrong_type(key, value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) out.push_back(as_string(item, key));
  return out;
}

std::string required_string(const Json& object, std::string_view key) { return as_string(field(object, key), key); }
bool required_bool(const Json& object, std::string_view key) { return as_bool(field(object, key), key); }
double required_f64(const Json& object, std::string_view key) { return as_f64(field(object, key), key); }
std::uint32_t required_u32(const Json& object, std::string_view key) { return as_u32(field(object, key), key); }

std::optional<std::string> optional_string(const Json& object, std::string_view key) {
  if (const Json* v = optional_field(object, key)) return as_string(*v, key);
  return std::nullopt;
}
std::optional<double> optional_f64(const Json& object, std::string_view key) {
  if (const Json* v = optional_field(object, key)) return as_f64(*v, key);
  return std::nullopt;
}
std::optional<std::uint32_t> optional_u32(const Json& object, std::string_view key) {
  if (const Json* v = optional_field(object, key)) return as_u32(*v, key);
  return std::nullopt;
}

}  // namespace trackweld::decode
