#include "storage/user_presets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/app_paths.hpp"
#include "core/json_decode.hpp"
#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "os/file_write.hpp"
#include "storage/stored_document.hpp"

namespace trackweld::storage {

namespace {
const FileFilter preset_filter{"JSON preset", {"json"}};

bool is_unsafe_in_file_name(char c) {
  switch (c) {
    case '\0':
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|':
    case '\\': return true;
    default: return false;
  }
}

// The extension after the last dot; a name that starts with its only dot (".json") has none.
bool has_json_extension(const std::string& file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return file_name.compare(dot + 1, std::string::npos, "json") == 0;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

// A file past the stored limits is set aside and skipped; any other that does not read is skipped.
Result<Preset> read_preset_file(const std::filesystem::path& path) {
  auto document = read_stored_json(path);
  if (!document) {
    if (document.error().kind == StoredFileError::Kind::OverLimit) {
      (void)set_aside_stored_file(path, log_targets::presets, document.error().error.detail());
    }
    return fail(document.error().error);
  }
  Preset preset;
  try {
    preset = decode_preset(*document);
  } catch (const decode::DecodeError& e) {
    return fail(AppError::json(e.what()));
  }
  if (preset.schema_version != supported_preset_schema) {
    return fail(AppError::preset("unsupported schemaVersion " + preset.schema_version));
  }
  return preset;
}

Result<std::string> serialize(const Preset& preset) {
  auto text = preset_file_text(preset);
  if (!text) return fail(AppError::preset("the preset cannot be stored: " + text.error()));
  return std::move(*text);
}
}  // namespace

std::string preset_file_name(std::string_view name) {
  std::string cleaned(name);
  std::replace_if(cleaned.begin(), cleaned.end(), is_unsafe_in_file_name, '_');
  std::string_view stem = utf8::trim_white_space(cleaned);
  while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
  while (!stem.empty() && stem.back() == '.') stem.remove_suffix(1);
  return (stem.empty() ? std::string("preset") : std::string(stem)) + ".json";
}

Result<std::filesystem::path> user_presets_dir() {
  auto base = app_config_dir();
  if (!base) return fail(base.error());
  return ensure_dir(*base / "presets");
}

Result<std::vector<Preset>> list_presets_in(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(AppError::io(ec));
  std::vector<Preset> presets;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(AppError::io(ec));
    auto status = it->symlink_status(ec);
    if (ec) return fail(AppError::io(ec));
    const std::string file_name = it->path().filename().string();
    if (status.type() != std::filesystem::file_type::regular || !has_json_extension(file_name)) continue;
    auto preset = read_preset_file(it->path());
    if (!preset) {
      TW_WARN(log_targets::presets, "skipping preset \"" + file_name + "\": " + preset.error().message());
      continue;
    }
    presets.push_back(std::move(*preset));
  }
  if (ec) return fail(AppError::io(ec));
  std::stable_sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) { return a.name < b.name; });
  return presets;
}

Result<std::vector<Preset>> load_user_presets() {
  auto folder = user_presets_dir();
  if (!folder) return fail(folder.error());
  return list_presets_in(*folder);
}

Result<void> save_user_preset(const Preset& preset, bool overwrite) {
  if (preset.schema_version != supported_preset_schema) {
    return fail(AppError::preset("unsupported schemaVersion " + preset.schema_version));
  }
  auto folder = user_presets_dir();
  if (!folder) return fail(folder.error());
  const auto path = *folder / preset_file_name(preset.name);
  if (!overwrite && path_exists(path)) return fail(AppError::preset("preset '" + preset.name + "' already exists"));
  auto text = serialize(preset);
  if (!text) return fail(text.error());
  return os::replace_file_contents(path, *text);
}

Result<void> delete_user_preset(std::string_view name) {
  auto folder = user_presets_dir();
  if (!folder) return fail(folder.error());
  const auto path = *folder / preset_file_name(name);
  if (!path_exists(path)) return {};
  if (::unlink(path.c_str()) != 0) return fail(AppError::io(std::error_code(errno, std::system_category())));
  return {};
}

Result<std::optional<std::string>> export_preset(DialogService& dialogs, const Preset& preset) {
  auto text = serialize(preset);
  if (!text) return fail(text.error());
  auto chosen = dialogs.save_file(
      SaveFileRequest{"Export preset", {preset_filter}, preset.name + ".json", std::nullopt, DialogPurpose::Presets});
  if (!chosen) return fail(chosen.error());
  if (!*chosen) return std::optional<std::string>();
  if (auto written = os::replace_file_contents(**chosen, *text); !written) return fail(written.error());
  return *chosen;
}

Result<std::optional<Preset>> import_preset(DialogService& dialogs) {
  auto chosen = dialogs.open_files(
      OpenFileRequest{"Import preset", {preset_filter}, false, std::nullopt, DialogPurpose::Presets});
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<Preset>();
  const std::string& path = chosen->front();
  // The chosen file is the user's: a bad one is refused, never renamed.
  auto text = read_stored_text(path);
  if (!text && text.error().kind == StoredFileError::Kind::Unreadable) return fail(text.error().error);
  std::expected<Preset, std::string> preset =
      text ? parse_preset_text(*text) : std::unexpected(text.error().error.detail());
  if (!preset) return fail(AppError::preset("invalid preset JSON in " + path + ": " + preset.error()));
  return std::optional<Preset>(std::move(*preset));
}

}  // namespace trackweld::storage
