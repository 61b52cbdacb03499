#include "desktop/gtk_dialogs.hpp"

#include "core/logging.hpp"
#include "desktop/desktop_protocol.hpp"
#include "desktop/gtk_main_thread.hpp"

namespace trackweld::desktop {

namespace {
constexpr const char* channel_closed = "dialog channel closed";

struct ResponseTarget {
  GtkDialogs* dialogs;
  int id;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    // Patterns rather than a custom match function: a desktop portal can only pass patterns on.
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

// A dialog asked for without a title still tells the user what it is for.
std::string title_for(const GtkDialogs::ChooserOptions& options) {
  if (!options.title.empty()) return options.title;
  switch (options.action) {
    case GTK_FILE_CHOOSER_ACTION_SAVE: return "Save File";
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER: return "Select Folder";
    default: return options.allow_multiple ? "Open Files" : "Open File";
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}
}  // namespace

void GtkDialogs::attach(GtkWindow* parent) {
  parent_ = parent;
  std::lock_guard lock(mutex_);
  is_open_ = true;
}

void GtkDialogs::detach() {
  std::map<int, std::shared_ptr<Pending>> waiting;
  {
    std::lock_guard lock(mutex_);
    is_open_ = false;
    waiting.swap(pending_);
  }
  for (auto& [id, pending] : waiting) {
    if (pending->dialog) {
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog));
      g_object_unref(pending->dialog);
      pending->dialog = nullptr;
    }
    pending->answer.set_value(std::nullopt);
  }
  parent_ = nullptr;
}

Result<std::vector<std::string>> GtkDialogs::ask(ChooserOptions options) {
  // Waiting here on the GTK thread would wait for ourselves.
  if (g_main_context_is_owner(g_main_context_default())) {
    return fail(AppError::dialog("a dialog cannot be awaited on the window's own thread"));
  }
  auto pending = std::make_shared<Pending>();
  auto answer = pending->answer.get_future();
  int id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!is_open_) return fail(AppError::other(channel_closed));
    id = next_id_++;
    pending_.emplace(id, pending);
  }
  run_on_gtk_thread([this, id, options = std::move(options)] { show(id, options); });
  Answer chosen = answer.get();
  if (!chosen) return fail(AppError::other(channel_closed));
  return std::move(*chosen);
}

void GtkDialogs::show(int id, const ChooserOptions& options) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;  // answered by detach already
    pending = it->second;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title_for(options).c_str(), parent_, options.action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.allow_multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
  if (options.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.suggested_name) gtk_file_chooser_set_current_name(chooser, options.suggested_name->c_str());
  }
  pending->dialog = dialog;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(&GtkDialogs::on_response), new ResponseTarget{this, id},
      [](gpointer data, GClosure*) { delete static_cast<ResponseTarget*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* target = static_cast<ResponseTarget*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  target->dialogs->finish(target->id, std::move(paths));
}

void GtkDialogs::finish(int id, Answer answer) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    pending = it->second;
    pending_.erase(it);
  }
  if (pending->dialog) {
    // Dropping the last reference here also frees the response closure (and `target` with it);
    // nothing after this line may use them.
    GtkFileChooserNative* dialog = pending->dialog;
    pending->dialog = nullptr;
    g_object_unref(dialog);
  }
  pending->answer.set_value(std::move(answer));
}

Result<std::vector<std::string>> GtkDialogs::open_files(const OpenFileRequest& request) {
  return ask(ChooserOptions{GTK_FILE_CHOOSER_ACTION_OPEN, request.title, request.filters, request.allow_multiple,
                            request.start_folder, std::nullopt});
}

Result<std::optional<std::string>> GtkDialogs::save_file(const SaveFileRequest& request) {
  auto chosen = ask(ChooserOptions{GTK_FILE_CHOOSER_ACTION_SAVE, request.title, request.filters, false,
                                   request.start_folder, request.suggested_name});
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(chosen->front());
}

Result<std::optional<std::string>> GtkDialogs::choose_folder(const FolderRequest& request) {
  auto chosen = ask(ChooserOptions{
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request.title, {}, false, request.start_folder, std::nullopt});
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(chosen->front());
}

}  // namespace trackweld::desktop
