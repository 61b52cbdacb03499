#pragma once
// "config.json" in the application data folder: a few values remembered between launches.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"

namespace trackweld::storage {

struct AppConfig {
  std::string schema_version = "1.0";
  std::optional<nlohmann::json> last_settings;
  std::optional<std::uint32_t> last_tasks_count;
  std::optional<nlohmann::json> last_window_bounds;
  std::optional<std::string> last_used_preset_name;
  std::optional<std::string> last_opened_output_path;
  // Where each dialog purpose last chose ("dialogFolders": {"videos": "/…", …}). The backend's own: kept by it,
  // never taken from the page (save_app_config leaves the stored one as it is).
  std::map<std::string, std::string> dialog_folders;
  // The browser page's kept record (its settings and preferences, as it keeps them in local storage), opaque here:
  // the page's address changes with every start of `serve`, and its local storage with it.
  std::optional<nlohmann::json> page_record;
  bool operator==(const AppConfig&) const = default;
};

// Strict decoding (null optional fields read as absent); "dialogFolders" is read leniently: an entry that is not
// text is skipped, a value that is not an object counts as none, so a damaged entry never costs the rest. Throws
// decode::DecodeError naming the key.
AppConfig decode_app_config(const nlohmann::json& value);

// Fields in their fixed order, absent ones left out; opaque values with byte-ordered keys.
nlohmann::ordered_json app_config_to_json(const AppConfig& config);

// The stored document, or the default one when there is no usable file. Never creates the file.
Result<AppConfig> load_app_config();
Result<void> save_app_config(const AppConfig& config);

// Reads the stored document (the default one when there is none or it does not read), lets `change` alter it and
// writes it back; one step at a time within this process, so that the page's saves and the backend's own keys
// never undo each other.
Result<void> update_app_config(const std::function<void(AppConfig&)>& change);

// The file both commands use: <app data folder>/config.json, the folder created when missing.
Result<std::filesystem::path> app_config_file();

}  // namespace trackweld::storage
