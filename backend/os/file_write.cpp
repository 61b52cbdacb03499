#include "os/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

namespace trackweld::os {

namespace {
std::error_code last_error() { return {errno, std::system_category()}; }

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::uint64_t value = generator();
  std::string out;
  for (int i = 0; i < 12; ++i) {
    out += digits[value & 0xF];
    value >>= 4;
  }
  return out;
}

// A name in the target's folder that no one else uses. Long names are shortened so the temporary
// name stays within the file system's limit even when the target's own name is close to it.
std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  std::string base = target.filename().string();
  if (base.size() > 200) base.resize(200);
  return target.parent_path() / ("." + base + "." + random_suffix() + ".tmp");
}

std::filesystem::path follow_link(const std::filesystem::path& target) {
  struct stat info{};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
  std::error_code ec;
  auto resolved = std::filesystem::canonical(target, ec);
  return ec ? target : resolved;  // a dangling link is replaced by the new file
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
}  // namespace

Result<void> replace_file_contents(const std::filesystem::path& requested, std::string_view bytes) {
  const std::filesystem::path target = follow_link(requested);
  std::optional<mode_t> kept_mode;
  if (struct stat info{}; ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    kept_mode = info.st_mode & 07777;
  }

  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporary_sibling(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(AppError::io(last_error()));
  }
  if (fd < 0) return fail(AppError::io(std::make_error_code(std::errc::file_exists)));

  std::error_code error;
  if (!write_all(fd, bytes)) error = last_error();
  if (!error && kept_mode && ::fchmod(fd, *kept_mode) != 0) error = last_error();
  if (!error && ::fsync(fd) != 0) error = last_error();
  if (::close(fd) != 0 && !error) error = last_error();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return fail(AppError::io(error));
  }
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Non-blocking open, so that a named pipe or device in a file's place cannot hang the command.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(AppError::io(last_error()));
  struct stat info{};
  std::optional<AppError> refusal;
  if (::fstat(fd, &info) != 0) refusal = AppError::io(last_error());
  else if (S_ISDIR(info.st_mode)) refusal = AppError::io(std::make_error_code(std::errc::is_a_directory));
  else if (!S_ISREG(info.st_mode)) refusal = AppError::io("not a regular file");
  if (refusal) {
    ::close(fd);
    return fail(*refusal);
  }
  std::string out;
  char buffer[65536];
  while (out.size() < max_bytes) {
    ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, max_bytes - out.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      auto error = last_error();
      ::close(fd);
      return fail(AppError::io(error));
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

}  // namespace trackweld::os
