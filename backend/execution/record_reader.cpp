#include "execution/record_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace trackweld::execution::records {

using decode::DecodeError;
using Json = nlohmann::json;

namespace {

// A number for a refusal, as a person writes it: "-5", "0.04", "1e+308".
std::string bound_text(double value) {
  return value == std::floor(value) && std::abs(value) < 1e15 ? std::to_string(static_cast<long long>(value))
                                                              : Json(value).dump();
}
std::string number_text(double value) { return std::isfinite(value) ? bound_text(value) : "not a finite number"; }

[[noreturn]] void outside(std::string_view key, const std::string& value, const Range& range) {
  const std::string name = "`" + std::string(key) + "`: " + value;
  switch (range.wording) {
    case Wording::Interval:
      throw DecodeError(name + " is outside " + bound_text(range.min) + ".." + bound_text(range.max));
    case Wording::Expected:
      throw DecodeError(name + " is out of range, expected " + bound_text(range.min) +
                        (range.min_label.empty() ? "" : " (" + std::string(range.min_label) + ")") + " to " +
                        bound_text(range.max));
    case Wording::AllowedRange: break;
  }
  const std::string span = std::isinf(range.max) ? bound_text(range.min) + " or more"
                           : range.min_exclusive
                               ? "more than " + bound_text(range.min) + " and at most " + bound_text(range.max)
                               : bound_text(range.min) + " to " + bound_text(range.max);
  throw DecodeError(name + " is outside the allowed range, " + span +
                    (range.unit.empty() ? "" : " " + std::string(range.unit)));
}

void check_range(std::string_view key, double value, const std::string& shown, const Range& range) {
  const bool above_min = range.min_exclusive ? value > range.min : value >= range.min;
  if (!std::isfinite(value) || !above_min || value > range.max) outside(key, shown, range);
}

[[noreturn]] void unknown_word(std::string_view key, const std::string& word,
                               std::span<const std::string_view> choices) {
  if (key == "schemaVersion") {
    throw DecodeError("`schemaVersion`: this plan is written in format " + Json(word).dump() +
                      ", which this version does not read (it reads " + Json(std::string(choices.front())).dump() +
                      ")");
  }
  std::string listed;
  for (auto choice : choices) listed += (listed.empty() ? "`" : ", `") + std::string(choice) + "`";
  throw DecodeError("`" + std::string(key) + "`: unknown variant `" + word + "`, expected one of " + listed);
}

bool holds(const When& when, const Json& object) {
  auto it = object.find(when.key);
  const bool given = it != object.end();
  switch (when.test) {
    case When::Test::Given: return given;
    case When::Test::NotGiven: return !given;
    case When::Test::Is: return given && it->is_string() && it->get_ref<const std::string&>() == when.value;
    case When::Test::IsNot: return !(given && it->is_string() && it->get_ref<const std::string&>() == when.value);
  }
  return false;
}

}  // namespace

Reader::Reader(std::string_view record, const Json& value) : record_(named(record)), object_(value) {
  decode::require_object(value, record_.noun);
  if (record_.tag.empty()) return;
  variant_ = decode::required_string(value, record_.tag);
  std::string listed;
  for (std::size_t i = 0; i < record_.variants.size(); ++i) {
    if (record_.variants[i].tag_value == variant_) return;
    listed += (i == 0                             ? "`"
               : i + 1 == record_.variants.size() ? " or `"
                                                  : ", `") +
              std::string(record_.variants[i].tag_value) + "`";
  }
  throw DecodeError("unknown variant `" + variant_ + "`, expected " + listed);
}

bool Reader::has(std::string_view key) const {
  (void)declared(key);
  return object_.contains(key);
}

const Field& Reader::declared(std::string_view key) const {
  const Field* field = field_of(record_, variant_, key);
  if (!field) {
    throw std::logic_error("the plan decoder reads `" + std::string(key) + "`, which " + std::string(record_.name) +
                           " does not declare");
  }
  return *field;
}

const Field& Reader::typed(std::string_view key, Type type) const {
  const Field& field = declared(key);
  if (field.type != type) {
    throw std::logic_error("the plan decoder reads `" + std::string(key) + "` of " + std::string(record_.name) +
                           " as another type than it declares");
  }
  return field;
}

bool Reader::is_required(const Field& field) const {
  if (field.presence == Presence::Required) return true;
  return field.required_when && holds(*field.required_when, object_);
}

const Json* Reader::value(std::string_view key) const {
  const Field& field = declared(key);
  if (field.presence == Presence::Ignored) return nullptr;
  const bool required = is_required(field);
  auto it = object_.find(key);
  if (it == object_.end()) {
    if (required) decode::missing(key);
    return nullptr;
  }
  const Json& value = *it;
  if (value.is_null() && field.presence == Presence::Optional && !required) return nullptr;
  // A range binds only where the key is used: a key another one makes required is not used otherwise.
  const bool ranged = field.range && (!field.required_when || required);
  switch (field.type) {
    case Type::Text: {
      std::string word = decode::as_string(value, key);
      if (!field.choices.empty() && std::ranges::find(field.choices, word) == field.choices.end()) {
        unknown_word(key, word, field.choices);
      }
      break;
    }
    case Type::Number: {
      double number = decode::as_f64(value, key);
      if (ranged) check_range(key, number, number_text(number), *field.range);
      break;
    }
    case Type::U32: {
      std::uint32_t count = decode::as_u32(value, key);
      if (ranged) check_range(key, count, std::to_string(count), *field.range);
      break;
    }
    case Type::Integer: {
      if (!value.is_number_integer()) decode::wrong_type(key, value, "an integer");
      const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
      // Compared as integers: a huge unsigned value must not wrap into the range.
      const double as_double = negative ? double(value.get<std::int64_t>())
                               : value.get<std::uint64_t>() > (std::uint64_t{1} << 53)
                                   ? std::numeric_limits<double>::infinity()
                                   : double(value.get<std::uint64_t>());
      if (ranged) check_range(key, as_double, value.dump(), *field.range);
      break;
    }
    case Type::Boolean: decode::as_bool(value, key); break;
    case Type::Any: break;
    case Type::Record: break;  // checked by its own reader, which names the place of a fault
    case Type::List:
      if (!value.is_array()) decode::wrong_type(key, value, "a sequence");
      break;
  }
  return &value;
}

std::string Reader::text(std::string_view key) const {
  const Json* v = value(typed(key, Type::Text).key);
  if (!v) decode::missing(key);
  return v->get<std::string>();
}

double Reader::number(std::string_view key) const {
  const Json* v = value(typed(key, Type::Number).key);
  if (!v) decode::missing(key);
  return v->get<double>();
}

std::uint32_t Reader::u32(std::string_view key) const {
  const Json* v = value(typed(key, Type::U32).key);
  if (!v) decode::missing(key);
  return v->get<std::uint32_t>();
}

std::int32_t Reader::integer(std::string_view key) const {
  const Json* v = value(typed(key, Type::Integer).key);
  if (!v) decode::missing(key);
  return static_cast<std::int32_t>(v->get<std::int64_t>());
}

bool Reader::boolean(std::string_view key) const {
  const Json* v = value(typed(key, Type::Boolean).key);
  if (!v) decode::missing(key);
  return v->get<bool>();
}

std::optional<std::string> Reader::maybe_text(std::string_view key) const {
  const Json* v = value(typed(key, Type::Text).key);
  return v ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::optional<double> Reader::maybe_number(std::string_view key) const {
  const Json* v = value(typed(key, Type::Number).key);
  return v ? std::optional(v->get<double>()) : std::nullopt;
}

std::optional<std::uint32_t> Reader::maybe_u32(std::string_view key) const {
  const Json* v = value(typed(key, Type::U32).key);
  return v ? std::optional(v->get<std::uint32_t>()) : std::nullopt;
}

std::optional<bool> Reader::maybe_boolean(std::string_view key) const {
  const Json* v = value(typed(key, Type::Boolean).key);
  return v ? std::optional(v->get<bool>()) : std::nullopt;
}

}  // namespace trackweld::execution::records
