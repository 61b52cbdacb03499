#pragma once
// The four presets that ship inside the program, and the check that serves them all or none.
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "storage/preset.hpp"

namespace trackweld::storage {

struct BuiltinPresetEntry {
  std::string_view key;        // equals the document's name
  std::string_view json_text;  // the whole document
};

// In the order the presets are listed: "default", "with-counter", "normal-workflow", "empty".
const std::vector<BuiltinPresetEntry>& builtin_preset_entries();

// Parses and checks every entry; one bad entry fails the whole list (Preset error naming the entry).
Result<std::vector<Preset>> load_builtin_presets(const std::vector<BuiltinPresetEntry>& entries);

}  // namespace trackweld::storage
