#include "storage/preset.hpp"

#include "core/json_decode.hpp"
#include "core/json_limits.hpp"
#include "core/strict_json.hpp"

namespace trackweld::storage {

namespace {
TaskTemplate decode_task_template(const nlohmann::json& value) {
  decode::require_object(value, "tasksTemplate");
  return TaskTemplate{decode::required_bool(value, "enabled"), decode::optional_string(value, "notes")};
}
}  // namespace

Preset decode_preset(const nlohmann::json& value) {
  decode::require_object(value, "preset");
  Preset preset;
  preset.schema_version = decode::required_string(value, "schemaVersion");
  preset.trackweld_version = decode::required_string(value, "trackweldVersion");
  preset.name = decode::required_string(value, "name");
  preset.description = decode::optional_string(value, "description");
  preset.created_at = decode::required_string(value, "createdAt");
  preset.settings = decode::field(value, "settings");
  const auto& templates = decode::field(value, "tasksTemplate");
  if (!templates.is_array()) decode::wrong_type("tasksTemplate", templates, "a sequence");
  for (const auto& entry : templates) preset.tasks_template.push_back(decode_task_template(entry));
  return preset;
}

std::expected<Preset, std::string> parse_preset_text(std::string_view text) {
  auto document = parse_strict_json(text, stored_json_limits);
  if (!document) return std::unexpected(document.error());
  try {
    return decode_preset(*document);
  } catch (const decode::DecodeError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

nlohmann::ordered_json preset_to_json(const Preset& preset) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = preset.schema_version;
  out["trackweldVersion"] = preset.trackweld_version;
  out["name"] = preset.name;
  if (preset.description) out["description"] = *preset.description;
  out["createdAt"] = preset.created_at;
  // Converting the sorted settings value keeps its byte-ordered keys at every depth.
  out["settings"] = nlohmann::ordered_json(preset.settings);
  nlohmann::ordered_json templates = nlohmann::ordered_json::array();
  for (const auto& entry : preset.tasks_template) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["enabled"] = entry.enabled;
    if (entry.notes) item["notes"] = *entry.notes;
    templates.push_back(std::move(item));
  }
  out["tasksTemplate"] = std::move(templates);
  return out;
}

std::expected<std::string, std::string> preset_file_text(const Preset& preset) {
  return bounded_dump(preset_to_json(preset), 2, stored_json_limits.max_bytes);
}

}  // namespace trackweld::storage
