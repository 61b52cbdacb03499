// The window bridge's wire format and the address rules of the desktop view.
#include "desktop/desktop_protocol.hpp"

#include <gtest/gtest.h>

#include "support/refusal_cases.hpp"

namespace trackweld::desktop {
namespace {

TEST(DesktopProtocol, ParsesWhatThePagePosts) {
  auto command = parse_page_message(R"({"name":"probe_video","args":{"args":{"path":"/a.mov"}}})");
  ASSERT_TRUE(std::holds_alternative<CommandMessage>(command));
  EXPECT_EQ(std::get<CommandMessage>(command).name, "probe_video");
  EXPECT_EQ(std::get<CommandMessage>(command).args, nlohmann::json::parse(R"({"args":{"path":"/a.mov"}})"));

  // A command without arguments may leave "args" out; non-object args go on to the dispatcher,
  // which refuses them with the command's name.
  auto bare = parse_page_message(R"({"name":"get_platform_info"})");
  ASSERT_TRUE(std::holds_alternative<CommandMessage>(bare));
  EXPECT_EQ(std::get<CommandMessage>(bare).args, nlohmann::json::object());
  auto listed = parse_page_message(R"({"name":"get_platform_info","args":[1]})");
  ASSERT_TRUE(std::holds_alternative<CommandMessage>(listed));
  EXPECT_TRUE(std::get<CommandMessage>(listed).args.is_array());

  auto query = parse_page_message(R"({"query":"appVersion"})");
  ASSERT_TRUE(std::holds_alternative<QueryMessage>(query));
  EXPECT_EQ(std::get<QueryMessage>(query).query, "appVersion");

  for (const char* unreadable :
       {"", "not json", "[]", "\"text\"", R"({"args":{}})", R"({"name":7})", R"({"query":1})"}) {
    EXPECT_TRUE(std::holds_alternative<UnreadableMessage>(parse_page_message(unreadable))) << unreadable;
  }
}

TEST(DesktopProtocol, MessagesPastTheLimitsAreRefusedUnread) {
  const std::string deep = testing::nested_arrays(1'000'000);  // 2 MB
  const std::string refused = "the arguments nest deeper than 64 levels";
  // The name read before the arguments: the dispatcher refuses them with it, as every transport does.
  auto named = parse_page_message(R"({"name":"save_app_config","args":)" + deep + "}");
  ASSERT_TRUE(std::holds_alternative<CommandMessage>(named));
  EXPECT_EQ(std::get<CommandMessage>(named).name, "save_app_config");
  EXPECT_EQ(std::get<CommandMessage>(named).arguments().error().detail, refused);
  // 64 levels of arguments are read.
  auto at_limit = parse_page_message(R"({"name":"x","args":)" + testing::nested_arrays(64) + "}");
  ASSERT_TRUE(std::holds_alternative<CommandMessage>(at_limit));
  EXPECT_TRUE(std::get<CommandMessage>(at_limit).arguments().has_value());
  // Without a name first there is nobody to refuse them for.
  const std::pair<std::string, std::string> unreadable[] = {
      {R"({"args":)" + deep + R"(,"name":"x"})", "the bridge message is refused: " + refused},
      {R"({"name":)" + deep + "}", "the bridge message is refused: " + refused},
      {R"({"name":"x","args":")" + std::string(page_message_json_limits.max_bytes, 'a') + R"("})",
       "the bridge message is refused: the arguments are larger than 64 MiB"},
  };
  for (const auto& [text, refusal] : unreadable) {
    auto message = parse_page_message(text);
    ASSERT_TRUE(std::holds_alternative<UnreadableMessage>(message));
    EXPECT_EQ(std::get<UnreadableMessage>(message).refusal, refusal);
  }
}

TEST(DesktopProtocol, ReplyEnvelopesKeepTheThreeOutcomesApart) {
  EXPECT_EQ(reply_envelope(nlohmann::ordered_json(nullptr)), R"({"ok":null})");
  EXPECT_EQ(reply_envelope(nlohmann::ordered_json::parse(R"({"os":"linux","arch":"x86_64"})")),
            R"({"ok":{"os":"linux","arch":"x86_64"}})");
  EXPECT_EQ(reply_envelope(AppError::other("dialog channel closed")),
            R"({"error":{"kind":"Other","message":"dialog channel closed"}})");
  EXPECT_EQ(reply_envelope(BridgeRefusal{"command nope not found"}), R"({"refusal":"command nope not found"})");
  EXPECT_EQ(query_reply(QueryMessage{"appVersion"}), R"({"ok":")" TRACKWELD_VERSION R"("})");
  EXPECT_EQ(query_reply(QueryMessage{"secrets"}), R"({"refusal":"unknown query secrets"})");
}

TEST(DesktopProtocol, FileNamesThatAreNotUtf8StillMakeAReply) {
  // A file name on Linux is bytes; the reply must not take the window down.
  std::string reply = reply_envelope(nlohmann::ordered_json::array({std::string("/media/clip\xff.mov")}));
  EXPECT_EQ(reply, "{\"ok\":[\"/media/clip\xEF\xBF\xBD.mov\"]}");
}

TEST(DesktopProtocol, OnlyTheAppOriginIsTheApp) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"app://localhost/", "/"},
      {"app://localhost", "/"},
      {"app://localhost/assets/index-1a2b.js", "/assets/index-1a2b.js"},
      {"app://localhost/index.html?token=x#top", "/index.html"},
      {"app://localhost.example.com/", std::nullopt},
      {"app://localhost:8080/", std::nullopt},
      {"app://other/", std::nullopt},
      {"https://localhost/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_path_of(c.uri), c.path) << c.uri;
}

TEST(DesktopProtocol, OnlyWebAndMailLinksLeaveForTheDefaultHandler) {
  for (const char* uri :
       {"https://example.com/docs", "http://example.com", "HTTPS://EXAMPLE.COM", "mailto:team@example.com"}) {
    EXPECT_TRUE(is_external_link(uri)) << uri;
  }
  for (const char* uri : {"file:///etc", "mailto:", "javascript:alert(1)", "app://localhost/", "ftp://host/x",
                          "-https://x", "smb://server/share", ""}) {
    EXPECT_FALSE(is_external_link(uri)) << uri;
  }
}

TEST(DesktopProtocol, FilterGlobsIgnoreLetterCase) {
  EXPECT_EQ(case_insensitive_glob("mov"), "*.[mM][oO][vV]");
  EXPECT_EQ(case_insensitive_glob("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(case_insensitive_glob("AIFF"), "*.[aA][iI][fF][fF]");
  EXPECT_EQ(case_insensitive_glob("a*b"), "*.[aA][*][bB]");
}

TEST(DesktopProtocol, DroppedUriListsGiveLocalPathsOnly) {
  const std::string list =
      "# dragged from a file manager\r\n"
      "file:///home/ann/Shoot%20Day%201/clip%2301.mov\r\n"
      "file://localhost/srv/%D0%B7%D0%B2%D1%83%D0%BA.wav\r\n"
      "FILE:///upper/scheme.mp4\r\n"
      "https://example.com/movie.mp4\r\n"
      "file://otherhost/share/x.mov\r\n"
      "file:///bad/escape%2.mov\r\n"
      "file:///nul/%00.mov\r\n"
      "\r\n"
      "file:///last/without/line/end.mov";
  EXPECT_EQ(file_paths_from_uri_list(list),
            (std::vector<std::string>{"/home/ann/Shoot Day 1/clip#01.mov", "/srv/звук.wav", "/upper/scheme.mp4",
                                      "/last/without/line/end.mov"}));
  EXPECT_TRUE(file_paths_from_uri_list("").empty());
  EXPECT_TRUE(file_paths_from_uri_list("text that is not a list").empty());
}

TEST(DesktopProtocol, DragPositionsAreSentWhenChangedAndAtMostOncePerInterval) {
  DragPositionFilter filter(33);
  struct Step {
    double x, y;
    std::int64_t at_ms;
    bool is_sent;
  };
  const Step steps[] = {{10, 10, 1000, true},  {10, 10, 1100, false}, {11, 10, 1110, true},
                        {12, 10, 1120, false}, {12, 10, 1143, true},  {12, 10, 1200, false}};
  for (const auto& step : steps) {
    EXPECT_EQ(filter.should_send(step.x, step.y, step.at_ms), step.is_sent) << step.x << " at " << step.at_ms;
  }
  filter.reset();
  EXPECT_TRUE(filter.should_send(12, 10, 1201)) << "a new drag reports its first position";
}

}  // namespace
}  // namespace trackweld::desktop
