#pragma once
// The parts of the desktop window, shared by desktop_shell.cpp (window, main loop, automation),
// desktop_bridge.cpp (commands and events between page and backend) and desktop_web.cpp (the app://
// scheme, navigation policy, external links). Everything here runs on the GTK main thread unless a
// comment says otherwise.
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <webkit2/webkit2.h>

#include "core/command_table.hpp"
#include "core/events.hpp"

namespace trackweld::desktop {

inline constexpr std::string_view log_target = "trackweld_lib::desktop";

// What pool threads may reach: the event queue and whether the window is still there.
struct BridgeShared {
  std::mutex mutex;
  bool is_closed = false;                            // under mutex
  bool is_flush_posted = false;                      // under mutex
  std::deque<std::pair<std::string, std::string>> events;  // name, payload JSON text; under mutex
  class PageBridge* bridge = nullptr;                // GTK thread only; null once the window is gone
};

// Commands from the page and events to it.
class PageBridge {
 public:
  PageBridge(Dispatcher& dispatcher, EventBus& events);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Registers the "invoke" and "ready" message handlers on the manager.
  void connect(WebKitUserContentManager* manager);
  void attach_view(WebKitWebView* view);
  // A new document is loading: events wait for its "ready".
  void page_loading();
  // Stops delivery; replies and events that arrive later are dropped.
  void close();

 private:
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self);
  static void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  void handle_invoke(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context);
  void flush_events();
  void deliver(const std::string& name, const std::string& payload_json);

  Dispatcher& dispatcher_;
  EventBus& events_;
  int subscription_ = 0;
  std::shared_ptr<BridgeShared> shared_;
  WebKitWebView* view_ = nullptr;
  bool is_page_ready_ = false;
};

// Serves the embedded UI under app://localhost/ with its MIME type and the Content-Security-Policy.
void register_app_scheme(WebKitWebContext* context);

// Keeps the view on the app's origin; web and mail links go to the system's default handler,
// started on the pool so the window never waits for it.
void guard_navigation(WebKitWebView* view, Dispatcher& dispatcher);

// Files dropped from other applications reach the page as "trackweld://file-drop" (paths and the drop
// position in CSS pixels) and "trackweld://file-drag" (the drag moving over the view, and leaving it).
void accept_file_drops(WebKitWebView* view, EventBus& events);

// Milliseconds since this process started (for the start-up figure in the debug log).
long long process_age_ms();
// Logs "<milestone> after N ms" (N from process_age_ms) at debug level: the start-up's milestones, which
// bench/desktop_start.sh reads.
void log_start_milestone(const std::string& milestone);

}  // namespace trackweld::desktop
