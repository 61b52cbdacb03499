#pragma once
// The preset document: one named, complete set of batch settings. Built-in presets, user files,
// exported and imported files and command arguments all share this shape and these reading rules.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trackweld::storage {

inline constexpr std::string_view supported_preset_schema = "1.0";

struct TaskTemplate {
  bool enabled = true;
  std::optional<std::string> notes;
  bool operator==(const TaskTemplate&) const = default;
};

struct Preset {
  std::string schema_version;
  std::string trackweld_version;
  std::string name;
  std::optional<std::string> description;
  std::string created_at;
  // Opaque batch settings; its objects keep their keys in byte order, which is how they are written.
  nlohmann::json settings;
  std::vector<TaskTemplate> tasks_template;
  bool operator==(const Preset&) const = default;
};

// Strict decoding of a parsed document: required keys, exact types, unknown keys dropped.
// Throws decode::DecodeError naming the key.
Preset decode_preset(const nlohmann::json& value);

// Parses a whole document text (duplicate keys refused) within the stored limits (json_limits.hpp); the
// error is the reader's description.
std::expected<Preset, std::string> parse_preset_text(std::string_view text);

// The document in its fixed field order, absent optional fields left out.
nlohmann::ordered_json preset_to_json(const Preset& preset);

// The file form: two-space indentation, no newline at the end; an error when it would be larger than a
// stored document may be (it could not be read back).
std::expected<std::string, std::string> preset_file_text(const Preset& preset);

}  // namespace trackweld::storage
