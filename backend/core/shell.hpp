#pragma once
// What commands may ask of the window shell: native dialogs and the application's identity.
// The desktop window provides real dialogs; invoke and serve without a display provide none,
// and every dialog request then fails with a Shell error that the UI's fallbacks handle.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"

namespace trackweld {

inline constexpr const char* product_name = "TrackWeld";
inline constexpr const char* app_version = TRACKWELD_VERSION;
inline constexpr const char* bundle_identifier = "dev.korvane.trackweld";

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots; matched regardless of letter case
};

struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  bool allow_multiple = false;
  std::optional<std::filesystem::path> start_folder;
};

struct SaveFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> suggested_name;
};

struct FolderRequest {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Chosen files; empty when cancelled.
  virtual Result<std::vector<std::string>> open_files(const OpenFileRequest& request) = 0;
  // Chosen path; none when cancelled.
  virtual Result<std::optional<std::string>> save_file(const SaveFileRequest& request) = 0;
  virtual Result<std::optional<std::string>> choose_folder(const FolderRequest& request) = 0;
};

// The answer of every dialog where none can be shown.
class NoDialogs final : public DialogService {
 public:
  explicit NoDialogs(std::string reason) : reason_(std::move(reason)) {}
  Result<std::vector<std::string>> open_files(const OpenFileRequest&) override { return fail(AppError::shell(reason_)); }
  Result<std::optional<std::string>> save_file(const SaveFileRequest&) override { return fail(AppError::shell(reason_)); }
  Result<std::optional<std::string>> choose_folder(const FolderRequest&) override { return fail(AppError::shell(reason_)); }

 private:
  std::string reason_;
};

}  // namespace trackweld

namespace trackweld {

// The dialog service commands see. The window installs its real dialogs here once it exists;
// until then (and in invoke/serve without a display) the fallback answers with a Shell error.
class DialogSlot final : public DialogService {
 public:
  explicit DialogSlot(std::string fallback_reason) : fallback_(std::move(fallback_reason)) {}
  void install(DialogService* service) { current_.store(service); }
  Result<std::vector<std::string>> open_files(const OpenFileRequest& r) override { return target().open_files(r); }
  Result<std::optional<std::string>> save_file(const SaveFileRequest& r) override { return target().save_file(r); }
  Result<std::optional<std::string>> choose_folder(const FolderRequest& r) override { return target().choose_folder(r); }

 private:
  DialogService& target() {
    DialogService* service = current_.load();
    return service ? *service : fallback_;
  }
  std::atomic<DialogService*> current_{nullptr};
  NoDialogs fallback_;
};

}  // namespace trackweld
