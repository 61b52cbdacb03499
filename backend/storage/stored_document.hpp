#pragma once
// Reading the JSON files the program keeps (config.json, the user's presets) within the stored limits
// (json_limits.hpp), and setting aside a file past them: it is renamed beside itself, kept for the user to
// look at, and never read again, so one hostile or damaged file cannot take every later start down with it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"

namespace trackweld::storage {

struct StoredFileError {
  enum class Kind {
    Unreadable,  // the file could not be read (a folder, a pipe, no permission): `error` is the read's
    OverLimit,   // larger or nested deeper than a stored document may be: a file to set aside
    Invalid,     // not UTF-8 (an Io error) or not one strict JSON value (a Json error)
  };
  Kind kind;
  AppError error;
};

// The file's text, at most stored_json_limits.max_bytes of it, checked to be UTF-8.
std::expected<std::string, StoredFileError> read_stored_text(const std::filesystem::path& path);

// The file's text parsed strictly (a key given twice is Invalid) within stored_json_limits.
std::expected<nlohmann::json, StoredFileError> read_stored_json(const std::filesystem::path& path);

// Renames `path` to "<name>.bad-<UTC time>" in its folder ("-2", "-3", … after it when that is taken), and
// logs a warning under `log_target` saying why and where the file went. Gives the new path.
Result<std::filesystem::path> set_aside_stored_file(const std::filesystem::path& path, std::string_view log_target,
                                                    const std::string& why);

// The name a file set aside at `unix_seconds` gets, before any number: "config.json.bad-20270104T232809Z".
std::string set_aside_name(const std::string& file_name, std::int64_t unix_seconds);

}  // namespace trackweld::storage
