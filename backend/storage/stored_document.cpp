#include "storage/stored_document.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "core/json_limits.hpp"
#include "core/logging.hpp"
#include "core/strict_json.hpp"
#include "core/utf8.hpp"
#include "os/file_write.hpp"

namespace trackweld::storage {

std::expected<std::string, StoredFileError> read_stored_text(const std::filesystem::path& path) {
  const std::size_t max_bytes = stored_json_limits.max_bytes;
  auto text = os::read_whole_file(path, max_bytes + 1);
  if (!text) return std::unexpected(StoredFileError{StoredFileError::Kind::Unreadable, text.error()});
  if (text->size() > max_bytes) {
    return std::unexpected(
        StoredFileError{StoredFileError::Kind::OverLimit,
                        AppError::json("the file is larger than " + describe_byte_limit(max_bytes))});
  }
  if (!utf8::is_valid(*text)) {
    return std::unexpected(
        StoredFileError{StoredFileError::Kind::Invalid, AppError::io("stream did not contain valid UTF-8")});
  }
  return std::move(*text);
}

std::expected<nlohmann::json, StoredFileError> read_stored_json(const std::filesystem::path& path) {
  auto text = read_stored_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto read = parse_json_noting_duplicates(*text, stored_json_limits);
  if (!read) {
    const auto kind = read.error().is_over_limit() ? StoredFileError::Kind::OverLimit : StoredFileError::Kind::Invalid;
    return std::unexpected(StoredFileError{kind, AppError::json(read.error().detail)});
  }
  if (read->duplicate) {
    return std::unexpected(
        StoredFileError{StoredFileError::Kind::Invalid, AppError::json(read->duplicate->description())});
  }
  return std::move(read->value);
}

std::string set_aside_name(const std::string& file_name, std::int64_t unix_seconds) {
  const auto seconds = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  char stamp[32] = "19700101T000000Z";
  if (::gmtime_r(&seconds, &parts)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  return file_name + ".bad-" + stamp;
}

Result<std::filesystem::path> set_aside_stored_file(const std::filesystem::path& path, std::string_view log_target,
                                                    const std::string& why) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string file_name = path.filename().string();
  const std::string base = set_aside_name(file_name, now);
  int error = 0;
  for (int number = 1; number <= 100; ++number) {
    const auto target = path.parent_path() / (number == 1 ? base : base + "-" + std::to_string(number));
    // Never over another file: an earlier file set aside in the same second stays too.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      TW_WARN(log_target, "set aside \"" + utf8::lossy(file_name) + "\" as \"" +
                              utf8::lossy(target.filename().string()) + "\": " + why);
      return target;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  const AppError failure = AppError::io(std::error_code(error, std::system_category()));
  TW_WARN(log_target, "could not set aside \"" + utf8::lossy(file_name) + "\" (" + why + "): " + failure.detail());
  return fail(failure);
}

}  // namespace trackweld::storage
