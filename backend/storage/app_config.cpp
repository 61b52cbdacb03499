#include "storage/app_config.hpp"

#include <sys/stat.h>

#include <mutex>

#include "core/app_paths.hpp"
#include "core/json_decode.hpp"
#include "core/json_limits.hpp"
#include "core/logging.hpp"
#include "os/file_write.hpp"
#include "storage/stored_document.hpp"

namespace trackweld::storage {

namespace {
std::optional<nlohmann::json> optional_value(const nlohmann::json& object, std::string_view key) {
  const auto* value = decode::optional_field(object, key);
  return value ? std::optional<nlohmann::json>(*value) : std::nullopt;
}
std::map<std::string, std::string> lenient_folder_map(const nlohmann::json& object, std::string_view key) {
  std::map<std::string, std::string> folders;
  const auto* value = decode::optional_field(object, key);
  if (!value || !value->is_object()) return folders;
  for (const auto& [name, folder] : value->items()) {
    if (folder.is_string()) folders.emplace(name, folder.get<std::string>());
  }
  return folders;
}

std::mutex& config_update_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

AppConfig decode_app_config(const nlohmann::json& value) {
  decode::require_object(value, "config");
  AppConfig config;
  config.schema_version = decode::required_string(value, "schemaVersion");
  config.last_settings = optional_value(value, "lastSettings");
  config.last_tasks_count = decode::optional_u32(value, "lastTasksCount");
  config.last_window_bounds = optional_value(value, "lastWindowBounds");
  config.last_used_preset_name = decode::optional_string(value, "lastUsedPresetName");
  config.last_opened_output_path = decode::optional_string(value, "lastOpenedOutputPath");
  config.dialog_folders = lenient_folder_map(value, "dialogFolders");
  config.page_record = optional_value(value, "pageRecord");
  return config;
}

nlohmann::ordered_json app_config_to_json(const AppConfig& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = config.schema_version;
  if (config.last_settings) out["lastSettings"] = nlohmann::ordered_json(*config.last_settings);
  if (config.last_tasks_count) out["lastTasksCount"] = *config.last_tasks_count;
  if (config.last_window_bounds) out["lastWindowBounds"] = nlohmann::ordered_json(*config.last_window_bounds);
  if (config.last_used_preset_name) out["lastUsedPresetName"] = *config.last_used_preset_name;
  if (config.last_opened_output_path) out["lastOpenedOutputPath"] = *config.last_opened_output_path;
  if (!config.dialog_folders.empty()) out["dialogFolders"] = config.dialog_folders;
  if (config.page_record) out["pageRecord"] = nlohmann::ordered_json(*config.page_record);
  return out;
}

Result<std::filesystem::path> app_config_file() {
  auto base = app_config_dir();
  if (!base) return fail(base.error());
  auto folder = ensure_dir(*base);
  if (!folder) return fail(folder.error());
  return *folder / "config.json";
}

Result<AppConfig> load_app_config() {
  auto path = app_config_file();
  if (!path) return fail(path.error());
  struct stat info{};
  if (::stat(path->c_str(), &info) != 0) return AppConfig{};
  auto document = read_stored_json(*path);
  if (!document) {
    const StoredFileError& error = document.error();
    switch (error.kind) {
      case StoredFileError::Kind::Unreadable: return fail(error.error);
      // Past the limits the file is never read again: it is kept beside itself and the defaults apply.
      case StoredFileError::Kind::OverLimit:
        (void)set_aside_stored_file(*path, log_targets::config, error.error.detail() + "; using the defaults");
        return AppConfig{};
      case StoredFileError::Kind::Invalid:
        if (error.error.kind() == ErrorKind::Io) return fail(error.error);
        // A file that is not a valid document counts as no file; it is left as it is.
        return AppConfig{};
    }
  }
  try {
    return decode_app_config(*document);
  } catch (const decode::DecodeError&) {
    return AppConfig{};
  }
}

Result<void> save_app_config(const AppConfig& config) {
  auto path = app_config_file();
  if (!path) return fail(path.error());
  // Written within the limits it is read back with, so a saved file always loads.
  auto text = bounded_dump(app_config_to_json(config), 2, stored_json_limits.max_bytes);
  if (!text) return fail(AppError::config("the configuration cannot be stored: " + text.error()));
  return os::replace_file_contents(*path, *text);
}

Result<void> update_app_config(const std::function<void(AppConfig&)>& change) {
  std::lock_guard lock(config_update_mutex());
  auto stored = load_app_config();
  // A file that cannot be read is replaced, as a plain save would replace it.
  AppConfig config = stored ? std::move(*stored) : AppConfig{};
  change(config);
  return save_app_config(config);
}

}  // namespace trackweld::storage
