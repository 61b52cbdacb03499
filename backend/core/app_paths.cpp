#include "core/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace trackweld {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

Result<std::filesystem::path> app_config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / "trackweld";
  }
  auto home = home_folder();
  if (!home) return fail(AppError::config("could not resolve OS config directory"));
  return *home / ".config" / "trackweld";
}

Result<std::filesystem::path> ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  (void)std::filesystem::status(dir, ec);
  if (!ec) return dir;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(AppError::io(ec));
  return dir;
}

}  // namespace trackweld
