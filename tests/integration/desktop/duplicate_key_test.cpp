// One request with a key given twice, sent through each transport as its users send it: the page's script
// message in the real web view, an HTTP request to `serve` in this process, and `trackweld invoke` as a
// child process. Each refuses it with the same words, before anything runs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "core/cancel_signal.hpp"
#include "desktop/desktop_window.hpp"
#include "integration/serve/http_client.hpp"
#include "serve/http_server.hpp"
#include "support/gtk_display.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

constexpr const char* arguments = R"({"args":{"path":"/a","path":"/b"}})";
constexpr const char* refusal = "invalid args for command `probe_video`: duplicate field `path`";

// Posts `message` as the page's bridge does and returns the reply text (empty when none came).
std::string post_from_page(WebKitWebView* view, const std::string& message) {
  struct Out {
    bool is_done = false;
    std::string text;
  } out;
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&parameters, "{sv}", "message", g_variant_new_string(message.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, "return await window.webkit.messageHandlers.invoke.postMessage(message);", -1,
      g_variant_builder_end(&parameters), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Out*>(data);
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          out->text = text;
          g_free(text);
        }
        if (value) g_object_unref(value);
        out->is_done = true;
      },
      &out);
  testing::pump_gtk_until([&] { return out.is_done; });
  return out.text;
}

TEST(DuplicateKey, EveryTransportRefusesItWithTheSameWords) {
  testing::IsolatedHome home;
  app::Application application(2);

  // serve, in this process, in front of the real command table.
  CancelSignal stop;
  platform::ServeOptions options;
  options.stop_fd = stop.wait_fd();
  std::promise<std::string> announced;
  options.on_listening = [&announced](const std::string& url) { announced.set_value(url); };
  std::thread server([&] { platform::run_serve(application.dispatcher(), application.events(), options); });
  auto url = announced.get_future();
  ASSERT_EQ(url.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto address = testing::parse_serve_url(url.get());
  ASSERT_TRUE(address.has_value());
  auto reply =
      testing::exchange(address->port, testing::request_text("POST", "/api/invoke/probe_video",
                                                             {{"Host", "127.0.0.1:" + std::to_string(address->port)},
                                                              {"X-TrackWeld-Token", address->token}},
                                                             arguments));
  stop.raise();
  server.join();
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply.body, std::string(refusal) + "\n");

  // invoke, as a child process.
  auto run = testing::run_trackweld({"invoke", "probe_video", arguments});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.stdout_text, "");
  EXPECT_TRUE(run.stderr_text.ends_with(std::string(refusal) + "\n")) << run.stderr_text;

  // The window: the page's script message, through the real web view and bridge.
  if (!testing::gtk_on_private_display()) {
    application.shutdown();
    GTEST_SKIP() << "no X server (Xvfb) for a web view";
  }
  platform::desktop::PageBridge bridge(application.dispatcher(), application.events());
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  platform::desktop::register_app_scheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge.connect(content);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_ref_sink(view);
  bridge.attach_view(view);
  webkit_web_view_load_uri(view, "app://localhost/");
  ASSERT_TRUE(testing::pump_gtk_until([&] { return !webkit_web_view_is_loading(view); }));

  const std::string message = std::string(R"({"name":"probe_video","args":)") + arguments + "}";
  EXPECT_EQ(nlohmann::json::parse(post_from_page(view, message)), nlohmann::json({{"refusal", refusal}}));
  // A key repeated in the message itself, outside the arguments, is refused as an unreadable message.
  auto repeated_name =
      nlohmann::json::parse(post_from_page(view, R"({"name":"get_platform_info","name":"probe_video","args":{}})"));
  EXPECT_EQ(repeated_name, nlohmann::json({{"refusal", "the bridge message has a duplicate field `name`"}}));
  // The same message without the repetition does reach the command.
  auto answered = nlohmann::json::parse(post_from_page(view, R"({"name":"get_platform_info","args":{}})"));
  EXPECT_EQ(answered["ok"]["os"], "linux");

  bridge.close();
  g_object_unref(view);
  g_object_unref(content);
  g_object_unref(context);
  application.shutdown();
}

}  // namespace
}  // namespace trackweld
