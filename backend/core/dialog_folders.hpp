#pragma once
// Where each dialog opens: the folder of the last choice made for the same purpose (adding videos, adding audios,
// the output folder, presets, the ffmpeg pick), kept across launches. RememberedFolders stands in front of the
// transport's dialogs (the window's native ones, the page's, none in invoke), so the window and the browser open
// and remember alike, and whichever of them ran last left the folder the other starts in.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/dialogs.hpp"

namespace trackweld {

// Purpose key ("videos", "audios", "outputFolder", "presets", "ffmpeg") -> the absolute folder last used.
using DialogFolderMap = std::map<std::string, std::string>;

// The key a purpose is stored under; empty for DialogPurpose::None.
std::string_view dialog_purpose_key(DialogPurpose purpose);

// The folder a dialog opens in for a remembered one: the folder itself while it exists, else its nearest
// existing parent (the root aside: a folder on a removed disk should not send the user to "/"), else `home`.
// A remembered path that is not absolute counts as none.
std::filesystem::path existing_start_folder(const std::optional<std::string>& remembered,
                                            const std::filesystem::path& home);

class RememberedFolders final : public DialogService {
 public:
  struct Store {
    std::function<DialogFolderMap()> load;              // read once, before the first dialog with a purpose
    std::function<void(const DialogFolderMap&)> save;  // after each choice that moved a folder
  };

  // `dialogs` must outlive this object; `home` answers where a purpose with no usable folder opens.
  RememberedFolders(DialogService& dialogs, Store store, std::function<std::optional<std::filesystem::path>()> home);

  // A request that names its own start folder keeps it; one with a purpose and none opens in that purpose's folder.
  Result<std::vector<std::string>> open_files(const OpenFileRequest& request) override;
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override;
  Result<std::optional<std::string>> choose_folder(const FolderRequest& request) override;
  Result<void> answer(const std::string& request_id, const std::optional<std::vector<std::string>>& paths) override {
    return dialogs_.answer(request_id, paths);
  }

  // Where a dialog for this purpose opens now.
  std::filesystem::path start_folder(DialogPurpose purpose);

 private:
  // The folder a choice was made in: the chosen folder itself, or the folder of a chosen file.
  void remember(DialogPurpose purpose, const std::string& chosen, bool is_folder);
  // Under mutex_.
  void load_once();

  DialogService& dialogs_;
  Store store_;
  std::function<std::optional<std::filesystem::path>()> home_;
  std::mutex mutex_;
  bool is_loaded_ = false;
  DialogFolderMap folders_;
};

}  // namespace trackweld
