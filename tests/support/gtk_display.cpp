/*
 * Gives tests a GTK that draws on a private X server, and runs scripts in a web view from
 * synchronous code. The first request for the display starts Xvfb, reads the display number from
 * its output and initialises GTK; later requests get the remembered answer. Script calls then pump
 * the main context on the calling thread until the callback has run.
 */
#include "support/gtk_display.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "os/process.hpp"

namespace trackweld::testing {

namespace {
using namespace std::chrono_literals;

// Xvfb writes the display number it chose to its standard output once clients can connect.
std::optional<std::string> start_xvfb(std::optional<os::ChildProcess>& server) {
  auto xvfb = os::find_on_search_path("Xvfb");
  if (!xvfb) return std::nullopt;
  auto spawned = os::ChildProcess::spawn({*xvfb,
                                          {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                                          os::OutputMode::Pipe,
                                          os::OutputMode::Discard,
                                          {}});
  if (!std::holds_alternative<os::ChildProcess>(spawned)) return std::nullopt;
  // Handed to the caller's optional before waiting, so the process has its lasting owner even when
  // a return below reports failure.
  server.emplace(std::move(std::get<os::ChildProcess>(spawned)));
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // The number may arrive in pieces, so reading goes on until a newline; polling in 200 ms steps
  // lets the 20 s deadline be noticed.
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{server->stdout_fd(), POLLIN, 0};
    if (::poll(&fd, 1, 200) <= 0) continue;
    char buffer[64];
    ssize_t n = ::read(server->stdout_fd(), buffer, sizeof buffer);
    // End of output without a newline means the server gave up.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.find('\n') == std::string::npos) return std::nullopt;
  // "7\n" becomes ":7".
  return ":" + text.substr(0, text.find('\n'));
}
}  // namespace

bool gtk_on_private_display() {
  // The server lives as long as the test binary; its ChildProcess kills and reaps it at exit.
  static std::optional<os::ChildProcess> server;
  // A static initialiser runs once, so a failure is remembered too and not tried again.
  static const bool is_ready = [] {
    auto display = start_xvfb(server);
    if (!display) return false;
    // Both variables must be set before gtk_init_check, which opens the display; the memory
    // backend keeps the user's stored settings out of the tests.
    setenv("DISPLAY", display->c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return is_ready;
}

std::string run_page_script(WebKitWebView* view, const char* body, GVariant* arguments, int limit_ms) {
  // Lives on this stack frame and is written by the callback, so the function must not return
  // before `is_done`.
  struct Out {
    bool is_done = false;
    std::string text;
  } out;
  GCancellable* cancellable = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(
      view, body, -1, arguments, nullptr, nullptr, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Out*>(data);
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // A failed script gives a null value and other types are skipped; both leave `text` empty.
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          out->text = text;
          g_free(text);
        }
        if (value) g_object_unref(value);
        out->is_done = true;
      },
      &out);
  if (!pump_gtk_until([&] { return out.is_done; }, limit_ms)) {
    // The callback still comes, with the cancellation, and must find `out` alive.
    g_cancellable_cancel(cancellable);
    pump_gtk_until([&] { return out.is_done; });
    // An answer that slipped in while cancelling is dropped, so a timeout reads as empty.
    out.text.clear();
  }
  g_object_unref(cancellable);
  return out.text;
}

}  // namespace trackweld::testing
