// The bridge's refusals as the page meets them: script messages posted in the real web view, through the
// window's bridge, answered with the {refusal} envelope in the same words as `serve` and `invoke` (the cases
// are shared with their tests: support/refusal_cases.hpp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "desktop/desktop_window.hpp"
#include "support/gtk_display.hpp"
#include "support/refusal_cases.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

// Posts `message` as the page's bridge does and returns the reply text (empty when none came).
std::string post_from_page(WebKitWebView* view, const std::string& message) {
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&parameters, "{sv}", "message", g_variant_new_string(message.c_str()));
  return testing::run_page_script(view, "return await window.webkit.messageHandlers.invoke.postMessage(message);",
                                  g_variant_builder_end(&parameters));
}

TEST(PageRefusal, EachCaseIsRefusedWithTheSharedWords) {
  testing::IsolatedHome home;
  app::Application application(2);
  if (!testing::gtk_on_private_display()) {
    application.shutdown();
    GTEST_SKIP() << "no X server (Xvfb) for a web view";
  }
  desktop::PageBridge bridge(application.dispatcher(), application.events());
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  desktop::register_app_scheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge.connect(content);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_ref_sink(view);
  bridge.attach_view(view);
  webkit_web_view_load_uri(view, "app://localhost/");
  ASSERT_TRUE(testing::pump_gtk_until([&] { return !webkit_web_view_is_loading(view); }));

  for (const auto& c : testing::refusal_cases()) {
    if (!c.reaches_window) continue;
    SCOPED_TRACE(c.what);
    const std::string message = R"({"name":)" + nlohmann::json(c.command).dump() + R"(,"args":)" + c.arguments + "}";
    EXPECT_EQ(nlohmann::json::parse(post_from_page(view, message)), nlohmann::json({{"refusal", c.refusal}}));
  }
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
