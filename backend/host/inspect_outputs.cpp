#include "host/inspect_outputs.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace trackweld::host {

namespace {
namespace fs = std::filesystem;

// The longest existing part resolved by the file system, the rest tidied as text; only the tidied text when even
// that cannot be read (a folder without search permission).
std::string resolved(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::path(path), ec);
  if (ec) real = fs::path(path).lexically_normal();
  std::string text = real.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}
}  // namespace

AppError too_many_outputs(std::size_t count) {
  return AppError::other("inspect_outputs takes at most " + std::to_string(inspect_outputs_limit) +
                         " paths at once, got " + std::to_string(count));
}

Result<std::vector<OutputInspection>> inspect_outputs(const std::vector<std::string>& paths) {
  if (paths.size() > inspect_outputs_limit) return fail(too_many_outputs(paths.size()));
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::string& path = paths[index];
    if (path.find('\0') != std::string::npos) {
      return fail(AppError::other("inspect_outputs: path " + std::to_string(index) + " contains a NUL byte"));
    }
    if (path.empty() || path.front() != '/') {
      return fail(AppError::other("inspect_outputs requires absolute paths, got \"" + path + "\""));
    }
  }

  // A plan's outputs share a few folders: each folder is resolved once.
  std::unordered_map<std::string, std::string> folders;
  std::vector<OutputInspection> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    OutputInspection inspection{path, false, {}, std::nullopt};
    const auto slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash + 1);
    std::string candidate;
    if (name.empty() || name == "." || name == "..") {
      candidate = resolved(path);
    } else {
      const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
      auto found = folders.find(folder);
      if (found == folders.end()) found = folders.emplace(folder, resolved(folder)).first;
      candidate = join(found->second, name);
    }
    struct stat info{};
    if (::stat(candidate.c_str(), &info) == 0) {
      inspection.exists = true;
      inspection.file_id = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
      struct stat link_info{};
      // The file itself a link: the name it leads to is the one written.
      if (::lstat(candidate.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) candidate = resolved(candidate);
    }
    inspection.real_path = std::move(candidate);
    out.push_back(std::move(inspection));
  }
  return out;
}

}  // namespace trackweld::host
