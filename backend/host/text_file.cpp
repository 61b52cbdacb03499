/*
 * Checks the path, creates missing parent folders and leaves the replacement itself to
 * os::replace_file_contents.
 */
#include "host/text_file.hpp"

#include <filesystem>

#include "os/file_write.hpp"

namespace trackweld::host {

Result<void> write_text_file(const std::string& path, const std::string& contents) {
  if (path.empty() || path.front() != '/') return fail(AppError::other("write_text_file requires an absolute path"));
  if (path.find('\0') != std::string::npos) return fail(AppError::io("file name contained an unexpected NUL byte"));
  const std::filesystem::path target(path);
  if (target.has_parent_path()) {
    std::error_code ec;
    // Folders that already exist do not set an error; when creation fails, the write is not
    // attempted.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
  }
  return os::replace_file_contents(target, contents);
}

}  // namespace trackweld::host
