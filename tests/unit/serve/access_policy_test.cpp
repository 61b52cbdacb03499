/*
 * Tests the decisions a local HTTP server takes about a request: does the Host header name this
 * server, does the Origin match that host, and is the token right. Host and token questions go to
 * a policy built from a token, listen addresses, a port and a flag, while the origin check is
 * static and the cookie, query and address helpers are free functions. Nothing here opens a
 * socket.
 */
#include "serve/access_policy.hpp"

#include <gtest/gtest.h>

namespace trackweld::serve {
namespace {

TEST(AccessPolicy, HostHeaderMustNameThisServer) {
  const AccessPolicy loopback("t", {"127.0.0.1"}, 8123, false);
  const AccessPolicy wildcard("t", {"0.0.0.0"}, 8123, true);
  const AccessPolicy v6("t", {"::1"}, 8123, false);
  const AccessPolicy on_80("t", {"127.0.0.1"}, 80, false);
  struct Case {
    // Borrowed, not copied: the four policies above must outlive the table.
    const AccessPolicy& policy;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {loopback, "127.0.0.1:8123", true},
      {loopback, "localhost:8123", true},
      {loopback, "LOCALHOST:8123", true},
      {loopback, "127.0.0.1", false},  // the port is not 80
      {loopback, "127.0.0.1:8124", false},
      {loopback, "127.0.0.1:", false},
      {loopback, "", false},
      {loopback, "tracks.example:8123", false},
      {loopback, "127.0.0.1.tracks.example:8123", false},
      {loopback, "localhost.:8123", false},
      {loopback, "192.168.1.20:8123", false},
      {wildcard, "192.168.1.20:8123", true},  // an address literal cannot be rebound
      {wildcard, "[fe80::1]:8123", true},
      {wildcard, "tracks.example:8123", false},
      {v6, "[::1]:8123", true},
      {v6, "[::1]", false},
      {v6, "[::1:8123", false},
      {on_80, "127.0.0.1", true},
      {on_80, "localhost", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.policy.is_allowed_host(c.host), c.allowed) << c.host;
}

TEST(AccessPolicy, OriginMustBeTheRequestsOwn) {
  EXPECT_TRUE(AccessPolicy::is_same_origin("http://127.0.0.1:8123", "127.0.0.1:8123"));
  EXPECT_TRUE(AccessPolicy::is_same_origin("http://LocalHost:8123", "localhost:8123"));
  EXPECT_FALSE(AccessPolicy::is_same_origin("https://127.0.0.1:8123", "127.0.0.1:8123"));
  EXPECT_FALSE(AccessPolicy::is_same_origin("http://127.0.0.1:9000", "127.0.0.1:8123"));
  EXPECT_FALSE(AccessPolicy::is_same_origin("null", "127.0.0.1:8123"));
  // The comparison runs to the end of the text, so the right origin followed by more characters is
  // another origin.
  EXPECT_FALSE(AccessPolicy::is_same_origin("http://127.0.0.1:8123.tracks.example", "127.0.0.1:8123"));
}

TEST(AccessPolicy, TokensAreLongFreshAndComparedWhole) {
  auto a = random_token_hex();
  auto b = random_token_hex();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);  // 256 bits
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);

  const AccessPolicy policy(*a, {"127.0.0.1"}, 8123, false);
  EXPECT_TRUE(policy.is_token(*a));
  EXPECT_FALSE(policy.is_token(*b));
  // Length counts as well as digits: 63 correct digits fail, and so do all 64 with one more.
  EXPECT_FALSE(policy.is_token(a->substr(0, 63)));
  EXPECT_FALSE(policy.is_token(*a + "0"));
  EXPECT_FALSE(policy.is_token(""));
}

TEST(AccessPolicy, CookiesAndQueriesAreReadByName) {
  EXPECT_EQ(cookie_value("a=1; trackweld_token_8123=abc; b=2", "trackweld_token_8123"), "abc");
  EXPECT_EQ(cookie_value("trackweld_token_8123=\"abc\"", "trackweld_token_8123"), "abc");
  // The name has to end at the equals sign; this cookie's name merely begins with the wanted one.
  EXPECT_EQ(cookie_value("trackweld_token_81234=abc", "trackweld_token_8123"), std::nullopt);
  EXPECT_EQ(cookie_value("", "trackweld_token_8123"), std::nullopt);

  // %63 decodes to "c". A broken escape, such as %zz or %4 below, makes the whole parameter
  // nullopt instead of passing through raw.
  EXPECT_EQ(query_parameter("token=ab%63&x=1", "token"), "abc");
  EXPECT_EQ(query_parameter("xtoken=1&token=2", "token"), "2");
  EXPECT_EQ(query_parameter("token=%zz", "token"), std::nullopt);
  EXPECT_EQ(query_parameter("token=%4", "token"), std::nullopt);
  EXPECT_EQ(query_parameter("", "token"), std::nullopt);

  EXPECT_EQ(split_target("/a/b?c=d").path, "/a/b");
  EXPECT_EQ(split_target("/a/b?c=d").query, "c=d");
  EXPECT_EQ(url_host("::1"), "[::1]");
  EXPECT_EQ(url_host("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace trackweld::serve
