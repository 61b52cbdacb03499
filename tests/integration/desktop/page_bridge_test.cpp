// Backend events reach the page through the real web view: held until the page says it is ready,
// delivered in order with their payloads intact, and held again while a reloaded page starts.
#include <thread>

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "desktop/desktop_window.hpp"
#include "support/gtk_display.hpp"
#include "support/temp_home.hpp"

namespace trackweld::desktop {
namespace {

// Records every call of the page's event dispatcher while passing it on to the UI's own.
constexpr const char* recorder_script = R"(
window.__received = [];
let dispatcher;
Object.defineProperty(window, '__trackweldEvent', {
  configurable: true,
  get() { return (name, payload) => { window.__received.push([name, payload]); if (dispatcher) dispatcher(name, payload); }; },
  set(value) { dispatcher = value; },
});
)";

struct LoadState {
  PageBridge* bridge;
  int starts = 0;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<LoadState*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    state->bridge->page_loading();
    ++state->starts;
  }
}

class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::gtk_on_private_display()) GTEST_SKIP() << "no X server (Xvfb) for a web view";
  }

  // The page's record of delivered events, as JSON.
  static nlohmann::json received(WebKitWebView* view) {
    std::string text = testing::run_page_script(view, "return JSON.stringify(window.__received ?? null);");
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }

  // Waits until the page's record satisfies `accept` and returns it (the last one seen if never).
  template <class Accept>
  static nlohmann::json wait_for_events(WebKitWebView* view, Accept accept) {
    nlohmann::json events;
    testing::pump_gtk_until([&] {
      events = received(view);
      return events.is_array() && accept(events);
    });
    return events;
  }

  // Emits from another thread, as the runner and the download do.
  static void emit_from_pool(EventBus& bus, const std::vector<std::pair<std::string, nlohmann::ordered_json>>& events) {
    std::thread([&] {
      for (const auto& [name, payload] : events) bus.emit(name, payload);
    }).join();
  }
};

TEST_F(PageBridgeTest, EventsWaitForTheReadyPageArriveInOrderAndWaitAgainAfterAReload) {
  testing::IsolatedHome home;
  app::Application application(2);
  PageBridge bridge(application.dispatcher(), application.events());

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  register_app_scheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge.connect(content);
  WebKitUserScript* recorder = webkit_user_script_new(recorder_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, recorder);
  webkit_user_script_unref(recorder);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  bridge.attach_view(view);
  LoadState load{&bridge};
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &load);

  // Sent before there is a page at all: they wait for its "ready".
  const std::string tricky = "quote \" backslash \\ </script> line\u2028sep ü 🎬";
  std::vector<std::pair<std::string, nlohmann::ordered_json>> first;
  first.emplace_back(event_names::operation_started, nlohmann::ordered_json{{"operationId", "op-1"}, {"text", tricky}});
  for (int i = 0; i < 20; ++i) {
    first.emplace_back(event_names::operation_progress, nlohmann::ordered_json{{"operationId", "op-1"}, {"index", i}});
  }
  emit_from_pool(application.events(), first);
  webkit_web_view_load_uri(view, "app://localhost/");

  nlohmann::json events = wait_for_events(view, [&](const nlohmann::json& e) { return e.size() >= first.size(); });
  ASSERT_TRUE(events.is_array());
  ASSERT_EQ(events.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(events[i][0], first[i].first) << i;
    EXPECT_EQ(events[i][1], nlohmann::json::parse(first[i].second.dump())) << i;
  }

  // A reloaded page starts with nothing and gets what was sent while it loaded.
  int starts_before = load.starts;
  webkit_web_view_reload(view);
  ASSERT_TRUE(testing::pump_gtk_until([&] { return load.starts > starts_before; }));
  emit_from_pool(application.events(), {{event_names::execution_completed, {{"executionId", "plan-9"}}}});
  // The old document answers until the new one is committed: wait for the new record.
  events = wait_for_events(view, [](const nlohmann::json& e) { return e.size() < 21 && !e.empty(); });
  ASSERT_TRUE(events.is_array());
  ASSERT_EQ(events.size(), 1u) << events.dump();
  EXPECT_EQ(events[0][0], event_names::execution_completed);
  EXPECT_EQ(events[0][1]["executionId"], "plan-9");

  bridge.close();
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_object_unref(context);
  application.shutdown();
}

}  // namespace
}  // namespace trackweld::desktop
