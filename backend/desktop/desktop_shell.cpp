// The desktop window: a GTK window holding one WebKit view that shows the embedded UI.
#include "desktop/desktop_shell.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <clocale>

#include <glib-unix.h>

#include "core/app_paths.hpp"
#include "core/logging.hpp"
#include "core/product.hpp"
#include "desktop/desktop_protocol.hpp"
#include "desktop/desktop_window.hpp"
#include "desktop/gtk_dialogs.hpp"
#include "os/shutdown_signals.hpp"

namespace trackweld::desktop {

namespace {
using namespace desktop;

constexpr int default_width = 1200;
constexpr int default_height = 800;
constexpr int minimum_width = 900;
constexpr int minimum_height = 600;

// The view keeps local storage (the UI's preferences) in the application data folder; without a
// home folder it runs with nothing kept.
WebKitWebContext* create_web_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto dir = app_config_dir()) {
    std::string data_dir = (*dir / "webview").string();
    std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / "trackweld").string();
    data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                           cache_dir.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One local document: no need to keep pages or resources around for fast back/forward.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context);
  return context;
}

struct Shell {
  GMainLoop* loop = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  PageBridge* bridge = nullptr;
  guint icon_source = 0;
};

gboolean on_shutdown_signal(gint fd, GIOCondition, gpointer data) {
  signalfd_siginfo info{};
  if (::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return G_SOURCE_CONTINUE;
  TW_INFO(log_target, std::string("closing the window on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
  g_main_loop_quit(static_cast<Shell*>(data)->loop);
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Shell*>(data)->bridge->page_loading();
  // The start-up's milestones, for finding where the time goes (bench/desktop_start.sh).
  if (event == WEBKIT_LOAD_COMMITTED) log_start_milestone("page committed");
  if (event == WEBKIT_LOAD_FINISHED) log_start_milestone("page loaded");
}

// The window's icon comes from the icon theme, whose first lookup reads the theme's index (about 30 ms). It is set
// once the window is up, while the web process starts, so the window is not shown later for it. A default icon
// reaches only windows realized after it, so the shown window gets its own; the default serves the dialogs.
gboolean set_window_icon(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->icon_source = 0;
  gtk_window_set_default_icon_name("trackweld");
  if (shell->window) gtk_window_set_icon_name(GTK_WINDOW(shell->window), "trackweld");
  return G_SOURCE_REMOVE;
}

// The automation session (WebKitWebDriver) drives our own view rather than a new one.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  TW_INFO(log_target, "automation session started");
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, product_name);
  webkit_application_info_set_version(info, 1, 5, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_create_web_view), data);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window) gtk_widget_destroy(shell->window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->window = nullptr;
  shell->view = nullptr;
  g_main_loop_quit(shell->loop);
}

WebKitWebView* create_view(WebKitWebContext* context, WebKitUserContentManager* content, bool is_automated) {
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "is-controlled-by-automation", is_automated ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, log_enabled(LogLevel::Debug));
  return view;
}

GtkWidget* create_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), product_name);
  gtk_window_set_default_size(GTK_WINDOW(window), default_width, default_height);
  GdkGeometry hints{};
  hints.min_width = minimum_width;
  hints.min_height = minimum_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  return window;
}

// The GtkDialogs object outlives the window: a pool thread may still be on its way into it after
// the slot was emptied, and must find an object that answers "dialog channel closed".
GtkDialogs& dialog_service() {
  static GtkDialogs service;
  return service;
}
}  // namespace

std::optional<int> run_desktop(Dispatcher& dispatcher, EventBus& events, DialogSlot& dialogs,
                               const DesktopOptions& options) {
  g_set_prgname("trackweld");
  g_set_application_name(product_name);
  log_start_milestone("window toolkit starting");
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
  // gtk_init adopts the user's locale. Texts may follow it, numbers must not: a duration written as
  // "7,500" for ffmpeg (ru_RU, de_DE) is refused. The backend also formats numbers locale-free.
  std::setlocale(LC_NUMERIC, "C");
  TW_DEBUG(log_target, std::string("locale: numbers ") + std::setlocale(LC_NUMERIC, nullptr) + ", messages " +
                           std::setlocale(LC_MESSAGES, nullptr));
  // WM_CLASS "trackweld", "trackweld" matches the installed trackweld.desktop (gtk_init would
  // capitalise the class).
  gdk_set_program_class("trackweld");

  Shell shell;
  shell.loop = g_main_loop_new(nullptr, FALSE);
  PageBridge bridge(dispatcher, events);
  shell.bridge = &bridge;

  WebKitWebContext* context = create_web_context();
  if (options.allow_automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), &shell);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge.connect(content);
  shell.view = create_view(context, content, options.allow_automation);
  g_object_unref(content);
  bridge.attach_view(shell.view);
  guard_navigation(shell.view, dispatcher);
  accept_file_drops(shell.view, events);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(&on_load_changed), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(&on_view_close), &shell);

  shell.window = create_window();
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(&on_window_destroy), &shell);
  guint signal_source = g_unix_fd_add(os::shutdown_signal_fd(), G_IO_IN, &on_shutdown_signal, &shell);

  dialog_service().attach(GTK_WINDOW(shell.window));
  dialogs.install(&dialog_service());
  log_start_milestone("view made");
  webkit_web_view_load_uri(shell.view, (std::string(app_origin) + "/").c_str());
  gtk_widget_show_all(shell.window);
  shell.icon_source = g_idle_add_full(G_PRIORITY_LOW, &set_window_icon, &shell, nullptr);
  log_start_milestone("window shown");

  g_main_loop_run(shell.loop);
  if (shell.icon_source != 0) g_source_remove(shell.icon_source);

  dialogs.install(nullptr);
  dialog_service().detach();
  bridge.close();
  g_source_remove(signal_source);
  if (shell.window) gtk_widget_destroy(shell.window);
  g_object_unref(context);
  g_main_loop_unref(shell.loop);
  return 0;
}

}  // namespace trackweld::desktop
