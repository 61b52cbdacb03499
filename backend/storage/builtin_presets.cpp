#include "storage/builtin_presets.hpp"

namespace trackweld::storage {

Result<std::vector<Preset>> load_builtin_presets(const std::vector<BuiltinPresetEntry>& entries) {
  std::vector<Preset> presets;
  presets.reserve(entries.size());
  for (const auto& entry : entries) {
    auto preset = parse_preset_text(entry.json_text);
    if (!preset) {
      return fail(AppError::preset("bundled '" + std::string(entry.key) + "' invalid: " + preset.error()));
    }
    if (preset->schema_version != supported_preset_schema) {
      return fail(AppError::preset("bundled '" + std::string(entry.key) + "' uses unsupported schemaVersion " +
                                   preset->schema_version));
    }
    presets.push_back(std::move(*preset));
  }
  return presets;
}

// Generated from backend/storage/presets at configure time, in the order they are listed.
std::vector<BuiltinPresetEntry> embedded_preset_documents();

// The documents as they ship. In "default" and "empty" the replace groups carry no `enabled` key on
// purpose: they are served that way, and the UI's settings reader fills the default in later.
const std::vector<BuiltinPresetEntry>& builtin_preset_entries() {
  static const std::vector<BuiltinPresetEntry> entries = [] {
    auto documents = embedded_preset_documents();
    // The files end with a newline for the sake of editors; the document itself is what precedes it.
    for (auto& document : documents) {
      while (!document.json_text.empty() && document.json_text.back() == '\n') document.json_text.remove_suffix(1);
    }
    return documents;
  }();
  return entries;
}

}  // namespace trackweld::storage
