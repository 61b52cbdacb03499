// Commands from the page (script messages with a reply) and backend events to the page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <unistd.h>

#include "core/logging.hpp"
#include "desktop/desktop_protocol.hpp"
#include "desktop/desktop_window.hpp"
#include "desktop/gtk_main_thread.hpp"

namespace trackweld::desktop {

namespace {
// The page's event dispatcher, called with the payload as JSON text so that no value is ever
// spliced into script source.
constexpr const char* deliver_event_script =
    "if (typeof window.__trackweldEvent === 'function') window.__trackweldEvent(name, JSON.parse(payload));";

// A reply waiting for its command, with the script context its value is created in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

void log_event_failure(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    TW_DEBUG(log_target, std::string("an event did not reach the page: ") + error->message);
    g_error_free(error);
  }
}
}  // namespace

PageBridge::PageBridge(Dispatcher& dispatcher, EventBus& events)
    : dispatcher_(dispatcher), events_(events), shared_(std::make_shared<BridgeShared>()) {
  shared_->bridge = this;
  // Called on whatever thread emits; queues the event and asks the GTK thread to deliver.
  subscription_ = events_.subscribe([shared = shared_](const std::string& name, const nlohmann::ordered_json& payload) {
    std::string payload_json = safe_dump(payload);
    bool needs_flush = false;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->is_closed) return;
      shared->events.emplace_back(name, std::move(payload_json));
      needs_flush = !shared->is_flush_posted;
      shared->is_flush_posted = true;
    }
    if (needs_flush) {
      run_on_gtk_thread([shared] {
        {
          std::lock_guard lock(shared->mutex);
          shared->is_flush_posted = false;
        }
        if (shared->bridge) shared->bridge->flush_events();
      });
    }
  });
}

PageBridge::~PageBridge() { close(); }

void PageBridge::close() {
  if (subscription_) events_.unsubscribe(subscription_);
  subscription_ = 0;
  std::lock_guard lock(shared_->mutex);
  shared_->is_closed = true;
  shared_->events.clear();
  shared_->bridge = nullptr;
  view_ = nullptr;
}

void PageBridge::connect(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "invoke", nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "ready");
  g_signal_connect(manager, "script-message-with-reply-received::invoke", G_CALLBACK(&PageBridge::on_invoke), this);
  g_signal_connect(manager, "script-message-received::ready", G_CALLBACK(&PageBridge::on_ready), this);
}

void PageBridge::attach_view(WebKitWebView* view) { view_ = view; }

void PageBridge::page_loading() { is_page_ready_ = false; }

gboolean PageBridge::on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
  JSCContext* context = jsc_value_get_context(message);
  if (!jsc_value_is_string(message)) {
    PendingReply(reply, context).send(reply_envelope(BridgeRefusal{"the bridge message is not a JSON text"}));
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  std::string copy = text ? text : "";
  g_free(text);
  bridge->handle_invoke(copy, reply, context);
  return TRUE;
}

void PageBridge::handle_invoke(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  PageMessage message = parse_page_message(text);
  if (auto* query = std::get_if<QueryMessage>(&message)) {
    pending->send(query_reply(*query));
    return;
  }
  if (auto* unreadable = std::get_if<UnreadableMessage>(&message)) {
    pending->send(reply_envelope(BridgeRefusal{unreadable->refusal}));
    return;
  }
  auto& command = std::get<CommandMessage>(message);
  TW_TRACE(log_target, "command " + command.name + " from the page");
  // The reply may come from a pool thread; it is sent back on the GTK thread, unless the window
  // has gone meanwhile (the page that asked is gone with it).
  // The reply object is handed on (moved), so its last reference always drops on the GTK thread.
  auto request = protocol::decode_read_request(dispatcher_.table(), command.name, command.arguments());
  dispatcher_.run(std::move(request), [pending, shared = shared_](DispatchOutcome outcome) mutable {
    std::string envelope = reply_envelope(outcome);
    run_on_gtk_thread([pending = std::move(pending), shared, envelope = std::move(envelope)] {
      if (shared->bridge) pending->send(envelope);
    });
  });
}

void PageBridge::on_ready(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
  // "first-screen": the page has drawn the set-up view or the main window. Only a milestone for the log: events
  // already flow from the "ready" before it.
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    bool is_first_screen = text && std::string_view(text) == "first-screen";
    g_free(text);
    if (is_first_screen) {
      log_start_milestone("first screen drawn");
      return;
    }
  }
  if (!bridge->is_page_ready_) log_start_milestone("ui ready");
  bridge->is_page_ready_ = true;
  bridge->flush_events();
}

void PageBridge::flush_events() {
  if (!is_page_ready_ || !view_) return;
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(shared_->mutex);
    batch.swap(shared_->events);
  }
  for (const auto& [name, payload] : batch) deliver(name, payload);
}

void PageBridge::deliver(const std::string& name, const std::string& payload_json) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(view_, deliver_event_script, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, &log_event_failure, nullptr);
}

long long process_age_ms() {
  // Field 22 of /proc/self/stat is the start time in clock ticks since boot.
  FILE* stat_file = std::fopen("/proc/self/stat", "r");
  if (!stat_file) return -1;
  char buffer[1024] = {};
  std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, stat_file);
  std::fclose(stat_file);
  buffer[length] = '\0';
  const char* cursor = std::strrchr(buffer, ')');  // the command name may hold spaces
  if (!cursor) return -1;
  for (int field = 2; field < 22 && cursor; ++field) cursor = std::strchr(cursor + 1, ' ');
  if (!cursor) return -1;
  long long start_ticks = std::strtoll(cursor + 1, nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  long long now_ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return now_ms - start_ticks * 1000 / sysconf(_SC_CLK_TCK);
}

void log_start_milestone(const std::string& milestone) {
  TW_DEBUG(log_target, milestone + " after " + std::to_string(process_age_ms()) + " ms");
}

}  // namespace trackweld::desktop
