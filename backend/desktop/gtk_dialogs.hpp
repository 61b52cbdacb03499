#pragma once
// Native file dialogs (GtkFileChooserNative) for commands that run on the pool: each dialog is shown
// on the GTK main thread, modal to the window, and its answer travels back on a one-shot promise.
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "core/dialogs.hpp"

namespace trackweld::desktop {

class GtkDialogs final : public DialogService {
 public:
  // GTK thread: dialogs may be shown from now on, modal to `parent`.
  void attach(GtkWindow* parent);
  // GTK thread, before the window goes: open dialogs close, every waiting command is answered
  // "dialog channel closed", and later requests get the same answer.
  void detach();

  // Any thread but the GTK one; waits for the user.
  Result<std::vector<std::string>> open_files(const OpenFileRequest& request) override;
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override;
  Result<std::optional<std::string>> choose_folder(const FolderRequest& request) override;

  struct ChooserOptions {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title;
    std::vector<FileFilter> filters;
    bool allow_multiple = false;
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> suggested_name;
  };

 private:
  // The chosen paths (empty when cancelled), or nothing when the dialog could not answer.
  using Answer = std::optional<std::vector<std::string>>;
  struct Pending {
    std::promise<Answer> answer;
    GtkFileChooserNative* dialog = nullptr;  // GTK thread only
  };

  Result<std::vector<std::string>> ask(ChooserOptions options);
  void show(int id, const ChooserOptions& options);  // GTK thread
  void finish(int id, Answer answer);          // GTK thread
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data);

  std::mutex mutex_;
  bool is_open_ = false;
  int next_id_ = 1;
  std::map<int, std::shared_ptr<Pending>> pending_;
  GtkWindow* parent_ = nullptr;  // GTK thread only
};

}  // namespace trackweld::desktop
