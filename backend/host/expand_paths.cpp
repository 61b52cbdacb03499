/*
 * Flattens a mix of files and folders into one list of regular files, keeping the order of the
 * input and walking folders depth first. The recursive calls append to one shared vector, and its
 * size is the budget that stops both loops.
 */
#include "host/expand_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "core/utf8.hpp"

namespace trackweld::host {

namespace {
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string join(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Entries in the order the system lists them; a folder that cannot be listed adds nothing.
void walk(const std::string& folder, int depth, std::vector<std::string>& out) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (out.size() < expand_paths_limit) {
    // The end of the folder and a read error both give null; what was found so far is kept.
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return;
    std::string_view name(entry->d_name);
    if (name.starts_with('.') || !utf8::is_valid(name)) continue;  // also skips "." and ".."
    struct stat info{};
    // The link itself is examined, so it counts as neither file nor folder and a link cycle cannot
    // trap the walk.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      std::string path = join(folder, entry->d_name);
      // A valid name can still give an invalid path when the dropped folder's own path is not
      // UTF-8.
      if (utf8::is_valid(path)) out.push_back(std::move(path));
    } else if (S_ISDIR(info.st_mode) && depth < expand_paths_max_depth) {
      // The dropped folder has depth 0, so a/b/c/d below it is entered, but a folder inside d is
      // not.
      walk(join(folder, entry->d_name), depth + 1, out);
    }
  }
}
}  // namespace

std::vector<std::string> expand_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    if (out.size() >= expand_paths_limit) break;
    if (path.find('\0') != std::string::npos) continue;  // the system would see a different, shorter path
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) walk(path, 0, out);
    else if (S_ISREG(info.st_mode)) out.push_back(path);
  }
  if (out.size() > expand_paths_limit) out.resize(expand_paths_limit);
  return out;
}

}  // namespace trackweld::host
