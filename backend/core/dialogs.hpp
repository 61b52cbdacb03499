#pragma once
// The dialogs commands may ask for. The desktop window provides native ones, serve asks the page;
// invoke provides none, and every dialog request then fails with a Shell error that the UI's fallbacks handle.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"

namespace trackweld {

// What a dialog is for. Each purpose remembers the folder of its last choice (see RememberedFolders), so a
// dialog opens where the user was the last time they did the same thing.
enum class DialogPurpose { None, Videos, Audios, OutputFolder, Presets, Ffmpeg };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots; matched regardless of letter case
};

struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  bool allow_multiple = false;
  std::optional<std::filesystem::path> start_folder;
  DialogPurpose purpose = DialogPurpose::None;
};

struct SaveFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> suggested_name;
  std::optional<std::filesystem::path> start_folder;
  DialogPurpose purpose = DialogPurpose::None;
};

struct FolderRequest {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
  DialogPurpose purpose = DialogPurpose::None;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Chosen files; empty when cancelled.
  virtual Result<std::vector<std::string>> open_files(const OpenFileRequest& request) = 0;
  // Chosen path; none when cancelled.
  virtual Result<std::optional<std::string>> save_file(const SaveFileRequest& request) = 0;
  virtual Result<std::optional<std::string>> choose_folder(const FolderRequest& request) = 0;
  // An answer to a dialog that was asked of someone else (the page, in browser mode): the chosen paths,
  // or none to cancel. Services that show their dialogs themselves have no request waiting.
  virtual Result<void> answer(const std::string& request_id, const std::optional<std::vector<std::string>>& paths) {
    return fail(AppError::dialog("no dialog request " + request_id + " is waiting for an answer"));
  }
};

// The answer of every dialog where none can be shown.
class NoDialogs final : public DialogService {
 public:
  explicit NoDialogs(std::string reason) : reason_(std::move(reason)) {}
  Result<std::vector<std::string>> open_files(const OpenFileRequest&) override {
    return fail(AppError::dialog(reason_));
  }
  Result<std::optional<std::string>> save_file(const SaveFileRequest&) override {
    return fail(AppError::dialog(reason_));
  }
  Result<std::optional<std::string>> choose_folder(const FolderRequest&) override {
    return fail(AppError::dialog(reason_));
  }

 private:
  std::string reason_;
};

}  // namespace trackweld

namespace trackweld {

// The dialog service commands see. The window installs its real dialogs here once it exists;
// until then (and in invoke/serve without a display) the fallback answers with a Shell error.
class DialogSlot final : public DialogService {
 public:
  explicit DialogSlot(std::string fallback_reason)
      : fallback_(std::make_shared<NoDialogs>(std::move(fallback_reason))) {}
  // Not owned: the service must outlive every request that may still be on its way into it.
  void install(DialogService* service) {
    install_shared(std::shared_ptr<DialogService>(std::shared_ptr<DialogService>(), service));
  }
  // Shared: a request already on its way keeps the service alive after it is replaced.
  void install_shared(std::shared_ptr<DialogService> service) {
    std::lock_guard lock(mutex_);
    current_ = std::move(service);
  }
  Result<std::vector<std::string>> open_files(const OpenFileRequest& r) override { return target()->open_files(r); }
  Result<std::optional<std::string>> save_file(const SaveFileRequest& r) override { return target()->save_file(r); }
  Result<std::optional<std::string>> choose_folder(const FolderRequest& r) override {
    return target()->choose_folder(r);
  }
  Result<void> answer(const std::string& id, const std::optional<std::vector<std::string>>& paths) override {
    return target()->answer(id, paths);
  }

 private:
  std::shared_ptr<DialogService> target() {
    std::lock_guard lock(mutex_);
    return current_ ? current_ : fallback_;
  }
  std::mutex mutex_;
  std::shared_ptr<DialogService> current_;
  std::shared_ptr<DialogService> fallback_;
};

}  // namespace trackweld
