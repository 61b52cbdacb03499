#pragma once
// The user's presets: one file per preset in the "presets" folder of the application data folder.
// The folder's contents are the store; files copied in by hand are listed like any other.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/dialogs.hpp"
#include "storage/preset.hpp"

namespace trackweld::storage {

// The file a preset of this name lives in: characters that are unsafe in file names become "_",
// white space and dots are trimmed from both ends, "preset.json" when nothing is left.
std::string preset_file_name(std::string_view name);

// <app data folder>/presets, created with its parents when missing.
Result<std::filesystem::path> user_presets_dir();

// Every readable preset file of the folder, sorted by name (byte order, stable). Unreadable,
// malformed or foreign-version files are skipped with a warning.
Result<std::vector<Preset>> list_presets_in(const std::filesystem::path& folder);
Result<std::vector<Preset>> load_user_presets();

Result<void> save_user_preset(const Preset& preset, bool overwrite);
// Deleting a preset that has no file is not an error.
Result<void> delete_user_preset(std::string_view name);

// Asks where to write the preset; the path written, or none when the user cancels.
Result<std::optional<std::string>> export_preset(DialogService& dialogs, const Preset& preset);
// Asks for a preset file and reads it (any schema version); none when the user cancels.
Result<std::optional<Preset>> import_preset(DialogService& dialogs);

}  // namespace trackweld::storage
