#pragma once
// The records of an execution plan, declared once: each record's keys with their types, whether they may be left
// out, the words and ranges they take. The plan decoder reads every key through these declarations (a key it
// reads must be declared, and is checked as declared), and `trackweld --print-contract` prints them for the UI,
// whose plan types are generated from that print. The two cannot tell different stories.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trackweld::execution::records {

enum class Type {
  Text,
  Number,   // any JSON number
  U32,      // a JSON integer from 0 to 2^32-1 (2.0 and -1 are refused)
  Integer,  // a signed JSON integer (500.0 is refused)
  Boolean,
  Any,     // kept for the record by the UI, not examined here (bounded by the request's own limits)
  Record,  // an object of the record named in `record`
  List,    // a list of records named in `record`
};

enum class Presence {
  Required,  // present and of its type; null is refused (except for Any)
  Optional,  // absent or null: none
  Omissible,  // absent: none or its default; when present it must be of its type (null is refused)
  Ignored,  // accepted with any value and not read: plans still carry it for older readers
};

// A key that another key of the same record makes required. When the condition does not hold, the key may be
// left out and is not used; given, it must still be of its type and one of its words (its range is not applied).
struct When {
  enum class Test { Given, NotGiven, Is, IsNot };
  std::string_view key;
  Test test = Test::Given;
  std::string_view value = {};
};

// How a refusal of a value outside the range is worded: "is outside the allowed range, 0 to 51 [unit]", "is
// outside -60000..60000", "is out of range, expected 0 (auto) to 8".
enum class Wording { AllowedRange, Interval, Expected };

struct Range {
  double min = 0;
  double max = 0;  // infinity: no upper bound
  bool min_exclusive = false;
  std::string_view unit = {};       // "seconds"
  Wording wording = Wording::AllowedRange;
  std::string_view min_label = {};  // Expected: what the lowest value means ("auto")
};

struct Field {
  std::string_view key;
  Type type;
  Presence presence = Presence::Required;
  std::string_view record = {};                     // Record, List: the record's name
  std::span<const std::string_view> choices = {};  // Text: the only words taken
  std::optional<Range> range = std::nullopt;
  std::optional<When> required_when = std::nullopt;  // Omissible, Optional: required when this holds
  std::string_view default_value = {};              // Omissible: the JSON text of the value it takes when absent
  std::string_view about = {};
};

struct Variant {
  std::string_view tag_value;
  std::span<const Field> fields;
};

struct Record {
  std::string_view name;
  std::string_view noun;  // how a refusal names a value that is not an object ("operation", "audio track")
  std::span<const Field> fields;  // a tagged record: the keys every variant has, besides the tag
  std::string_view tag = {};      // a tagged record: the key naming its variant
  std::span<const Variant> variants = {};
  std::string_view about = {};
};

// Every record, the argument record of execute_plan first.
std::span<const Record> all();
// The record of that name; std::logic_error for a name not declared (a fault of this program, not of a plan).
const Record& named(std::string_view name);
// The field of that key, in the record (or its variant); none when not declared.
const Field* field_of(const Record& record, std::string_view variant, std::string_view key);

// The plan format the planner writes, and the one version of it this program reads.
inline constexpr std::string_view plan_schema_version = "1.0";

// {"ExecutePlanArgs": {"about", "fields": [{"key", "type", "presence", "record"?, "choices"?, "range"?,
// "requiredWhen"?, "default"?, "about"?}], "tag"?, "variants"?: {"copy": {"fields": [...]}}}, ...}: printed by
// `trackweld --print-contract` under "records".
nlohmann::ordered_json contract_json();

}  // namespace trackweld::execution::records
