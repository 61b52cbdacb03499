/*
 * Passes dialog requests on to another service, filling in a start folder on the way in and noting
 * the folder of the choice on the way out. The three request methods share one path: start_folder
 * looks the purpose up in the folder map and existing_start_folder turns the entry into a
 * directory that exists, then after the dialog remember stores the new folder and saves the map. A
 * request without a purpose skips all of this. The map is loaded on first use and, like the
 * saving, is guarded by mutex_.
 */
#include "core/dialog_folders.hpp"

#include <system_error>

namespace trackweld {

namespace fs = std::filesystem;

std::string_view dialog_purpose_key(DialogPurpose purpose) {
  switch (purpose) {
    case DialogPurpose::Videos: return "videos";
    case DialogPurpose::Audios: return "audios";
    case DialogPurpose::OutputFolder: return "outputFolder";
    case DialogPurpose::Presets: return "presets";
    case DialogPurpose::Ffmpeg: return "ffmpeg";
    case DialogPurpose::None: break;
  }
  return "";
}

namespace {
// Lexically tidied, without a trailing separator ("/a/b/../c/" is "/a/c").
fs::path tidied(const std::string& path) {
  fs::path tidy = fs::path(path).lexically_normal();
  // "/a/c/" has an empty last part, which parent_path removes. The root has no relative part and
  // is left as it is.
  if (tidy.has_relative_path() && tidy.filename().empty()) tidy = tidy.parent_path();
  return tidy;
}

bool is_folder(const fs::path& path) {
  // With an error code the check does not throw, so a folder that cannot be examined counts as not
  // there.
  std::error_code ec;
  return fs::is_directory(path, ec);
}
}  // namespace

fs::path existing_start_folder(const std::optional<std::string>& remembered, const fs::path& home) {
  if (remembered && !remembered->empty() && remembered->front() == '/' && remembered->find('\0') == std::string::npos) {
    fs::path folder = tidied(*remembered);
    if (folder == folder.root_path()) return folder;  // "/" itself was chosen
    // With "/mnt/disk/videos" remembered and only "/mnt" left, this returns "/mnt". When no parent
    // below the root exists, the loop ends at "/" and the caller gets home.
    while (folder.has_relative_path()) {
      if (is_folder(folder)) return folder;
      fs::path parent = folder.parent_path();
      if (parent == folder) break;
      folder = parent;
    }
  }
  return home;
}

RememberedFolders::RememberedFolders(DialogService& dialogs, Store store, std::function<std::optional<fs::path>()> home)
    : dialogs_(dialogs), store_(std::move(store)), home_(std::move(home)) {}

void RememberedFolders::load_once() {
  if (is_loaded_) return;
  // Set before the call, so load runs at most once, even when it throws.
  is_loaded_ = true;
  if (store_.load) folders_ = store_.load();
}

fs::path RememberedFolders::start_folder(DialogPurpose purpose) {
  std::optional<std::string> remembered;
  {
    // Held for the lookup only: home_ and the disk checks below run unlocked, and remember can
    // take the same mutex later.
    std::lock_guard lock(mutex_);
    load_once();
    auto found = folders_.find(std::string(dialog_purpose_key(purpose)));
    if (found != folders_.end()) remembered = found->second;
  }
  std::optional<fs::path> home = home_ ? home_() : std::nullopt;
  return existing_start_folder(remembered, home && is_folder(*home) ? *home : fs::path("/"));
}

void RememberedFolders::remember(DialogPurpose purpose, const std::string& chosen, bool is_folder) {
  if (chosen.empty() || chosen.front() != '/' || chosen.find('\0') != std::string::npos) return;
  const fs::path path = tidied(chosen);
  // A chosen file "/a/b.mkv" gives "/a", while a chosen folder is kept whole.
  const std::string folder = (is_folder || !path.has_relative_path() ? path : path.parent_path()).string();
  std::lock_guard lock(mutex_);
  load_once();
  // A purpose seen for the first time gets an empty entry here, which differs from any absolute
  // folder and so is saved.
  std::string& kept = folders_[std::string(dialog_purpose_key(purpose))];
  if (kept == folder) return;
  kept = folder;
  // Saved under the lock, so that two choices close together are written in the order they were made.
  if (store_.save) store_.save(folders_);
}

Result<std::vector<std::string>> RememberedFolders::open_files(const OpenFileRequest& request) {
  if (request.purpose == DialogPurpose::None) return dialogs_.open_files(request);
  OpenFileRequest asked = request;
  if (!asked.start_folder) asked.start_folder = start_folder(request.purpose);
  auto chosen = dialogs_.open_files(asked);
  // Files picked together are represented by the first one. A cancelled or failed dialog leaves
  // the remembered folder alone.
  if (chosen && !chosen->empty()) remember(request.purpose, chosen->front(), false);
  return chosen;
}

Result<std::optional<std::string>> RememberedFolders::save_file(const SaveFileRequest& request) {
  if (request.purpose == DialogPurpose::None) return dialogs_.save_file(request);
  SaveFileRequest asked = request;
  if (!asked.start_folder) asked.start_folder = start_folder(request.purpose);
  auto chosen = dialogs_.save_file(asked);
  // The first test is for a failed dialog, the second for a cancelled one.
  if (chosen && *chosen) remember(request.purpose, **chosen, false);
  return chosen;
}

Result<std::optional<std::string>> RememberedFolders::choose_folder(const FolderRequest& request) {
  if (request.purpose == DialogPurpose::None) return dialogs_.choose_folder(request);
  FolderRequest asked = request;
  if (!asked.start_folder) asked.start_folder = start_folder(request.purpose);
  auto chosen = dialogs_.choose_folder(asked);
  if (chosen && *chosen) remember(request.purpose, **chosen, true);
  return chosen;
}

}  // namespace trackweld
