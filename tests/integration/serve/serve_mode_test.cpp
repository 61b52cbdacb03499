// The real `trackweld serve`, spoken to over HTTP: who may use the API, what each kind of request gets,
// hostile or broken clients, and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "integration/serve/http_client.hpp"
#include "integration/serve/serve_process.hpp"
#include "support/refusal_cases.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using testing::exchange;
using testing::HeaderList;
using testing::HttpConnection;
using testing::request_text;
using testing::ServeProcess;

std::string host_of(const ServeProcess& server) { return "127.0.0.1:" + std::to_string(server.port()); }

// Both things an API request must show: a Host that is this server's own (403 otherwise) and the
// token (401 otherwise). A test after any other status needs both to get past those checks. Call
// it only once is_serving() has been asserted, because token() reads the parsed address without
// checking that there is one.
HeaderList token_headers(const ServeProcess& server) {
  return {{"Host", host_of(server)}, {"X-TrackWeld-Token", server.token()}};
}

// The home is declared before the server here and in the tests below, so it is destroyed after it:
// the child has been stopped by the time its HOME goes.
TEST(ServeMode, AnnouncesOneAddressAndServesThePageWithItsPolicy) {
  testing::IsolatedHome home;
  ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();
  EXPECT_TRUE(
      std::regex_match(server.address_line(),
                       std::regex(R"(TrackWeld is serving on http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{64})")))
      << server.address_line();

  // The page holds no data: it is served without the token, under a policy that keeps it to its origin.
  auto page = exchange(server.port(), request_text("GET", "/", {{"Host", host_of(server)}}));
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
  const std::string policy = page.header("content-security-policy");
  // Each directive is searched for on its own, so their order in the header is free and further
  // directives may be added without touching this list.
  for (const char* rule : {"default-src 'self'", "connect-src 'self'", "img-src 'self' data:", "media-src 'self'",
                           "style-src 'self' 'unsafe-inline'"}) {
    EXPECT_NE(policy.find(rule), std::string::npos) << rule << " missing from " << policy;
  }
  EXPECT_NE(page.body.find("id=\"root\""), std::string::npos);

  // The script the page loads comes with a MIME type the browser will run as a module.
  std::smatch script;
  // The group starts at the slash, so both src="./assets/app.js" and src="/assets/app.js" yield
  // "/assets/app.js", which can be used as a request target. The backslash before the last quote
  // is needed: without it the characters )" would end the raw string early. The match points into
  // page.body, which must stay alive and unchanged until script[1] has been copied.
  ASSERT_TRUE(std::regex_search(page.body, script, std::regex(R"(src="\.?(/[^"]+\.js)\")"))) << page.body;
  auto code = exchange(server.port(), request_text("GET", script[1].str(), {{"Host", host_of(server)}}));
  EXPECT_EQ(code.status, 200);
  EXPECT_EQ(code.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(code.body.empty());

  // The stop comes before the look at stdout: once the server has ended, remaining_stdout() reads
  // to the end of the pipe, and anything printed during shutdown is counted too.
  auto status = server.terminate();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(os::exited_cleanly(*status));
  EXPECT_EQ(server.remaining_stdout(), "") << "the address line is the only output";
}

// Two separate checks are told apart by status: 401 for a missing or wrong credential, 403 for a
// Host or Origin that is not this server's. The cookie is taken from the opened page first,
// because the table of cases reuses it.
TEST(ServeMode, OnlyTheTokenHolderOnThisServersOwnOriginReachesTheApi) {
  testing::IsolatedHome home;
  ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();
  const std::string port = std::to_string(server.port());
  const std::string host = host_of(server);
  const std::string token = server.token();
  // As long as the real token, so it is refused for its content; the "half of the token" case
  // covers a wrong length.
  const std::string wrong_token(token.size(), '0');

  // Opening the printed address hands the token to the page as a cookie and drops it from the address.
  auto opened = exchange(server.port(), request_text("GET", "/?token=" + token, {{"Host", host}}));
  ASSERT_EQ(opened.status, 303);
  EXPECT_EQ(opened.header("location"), "/");
  const std::string set_cookie = opened.header("set-cookie");
  EXPECT_NE(set_cookie.find("; HttpOnly"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("; SameSite=Strict"), std::string::npos) << set_cookie;
  // Everything after the first semicolon is attributes, which a client does not send back. From
  // "name=value; HttpOnly" this keeps "name=value" for the Cookie header, and the next line keeps
  // "name", so that a wrong value can be sent under the right name without fixing that name here.
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  const std::string cookie_name = cookie.substr(0, cookie.find('='));

  auto bad_link = exchange(server.port(), request_text("GET", "/?token=" + wrong_token, {{"Host", host}}));
  EXPECT_EQ(bad_link.status, 401);
  EXPECT_EQ(bad_link.header("set-cookie"), "");

  const std::pair<std::string, std::string> with_token{"X-TrackWeld-Token", token};
  struct Case {
    const char* name;
    HeaderList headers;
    int status;
  };
  // Every 401 row has a correct Host and no Origin, so only the credential can be the cause. Every
  // 403 row carries a valid token or cookie, which shows that a credential does not make up for a
  // foreign or absent Host or a foreign Origin. The "theme=dark" row makes the server find its
  // cookie behind another one.
  const Case cases[] = {
      {"no token", {{"Host", host}}, 401},
      {"wrong token", {{"Host", host}, {"X-TrackWeld-Token", wrong_token}}, 401},
      {"half of the token", {{"Host", host}, {"X-TrackWeld-Token", token.substr(0, token.size() / 2)}}, 401},
      {"wrong cookie", {{"Host", host}, {"Cookie", cookie_name + "=" + wrong_token}}, 401},
      {"token in the header", {{"Host", host}, with_token}, 200},
      {"cookie from the opened page", {{"Host", host}, {"Cookie", "theme=dark; " + cookie}}, 200},
      {"localhost as the host", {{"Host", "localhost:" + port}, with_token}, 200},
      {"foreign host (a rebound name)", {{"Host", "tracks.example:" + port}, with_token}, 403},
      {"own address, other port", {{"Host", "127.0.0.1:1"}, with_token}, 403},
      {"no host", {with_token}, 403},
      {"foreign origin", {{"Host", host}, with_token, {"Origin", "http://tracks.example"}}, 403},
      {"origin of another port", {{"Host", host}, with_token, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"opaque origin", {{"Host", host}, with_token, {"Origin", "null"}}, 403},
      {"foreign origin with the cookie",
       {{"Host", host}, {"Cookie", cookie}, {"Origin", "http://tracks.example"}},
       403},
      {"same origin", {{"Host", host}, with_token, {"Origin", "http://" + host}}, 200},
  };
  for (const auto& c : cases) {
    auto reply = exchange(server.port(), request_text("POST", "/api/invoke/get_platform_info", c.headers, "{}"));
    EXPECT_EQ(reply.status, c.status) << c.name;
    // Checked on the 200 replies as well: without this header a browser does not let a page of
    // another origin read the answer.
    EXPECT_EQ(reply.header("access-control-allow-origin"), "") << c.name;
    if (c.status != 200) {
      // "linux" is part of this command's real result, so finding it in a refusal would mean the
      // answer leaked along with the error status.
      EXPECT_EQ(reply.body.find("linux"), std::string::npos) << c.name;
    }
  }
  // The event stream and the version query are API paths too.
  for (const char* path : {"/api/events", "/api/app-version"}) {
    EXPECT_EQ(exchange(server.port(), request_text("GET", path, {{"Host", host}})).status, 401) << path;
  }
}

TEST(ServeMode, EachKindOfApiRequestGetsItsStatus) {
  testing::IsolatedHome home;
  ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    std::string body;
    int status;
    std::string body_text;  // expected within the body
  };
  // All rows are sent with a valid Host and token, so the status comes from the path and method
  // alone. The version reply is a JSON string, which is why its expected text includes the quotes;
  // TRACKWELD_VERSION has to be a string literal to be joined to them.
  const Case cases[] = {
      {"result, empty body", "POST", "/api/invoke/get_platform_info", "", 200, "\"os\":\"linux\""},
      {"result, empty object", "POST", "/api/invoke/get_platform_info", "{}", 200, "\"os\":\"linux\""},
      {"version", "GET", "/api/app-version", "", 200, "\"" TRACKWELD_VERSION "\""},
      {"unknown API path", "GET", "/api/nothing", "", 404, ""},
      {"unknown page path", "GET", "/nothing.js", "", 404, ""},
      {"climbing out of the page", "GET", "/../../etc/passwd", "", 404, ""},
      {"command by GET", "GET", "/api/invoke/get_platform_info", "", 405, ""},
      {"version by POST", "POST", "/api/app-version", "", 405, ""},
      {"page by POST", "POST", "/", "", 405, ""},
  };
  for (const auto& c : cases) {
    auto reply = exchange(server.port(), request_text(c.method, c.target, token_headers(server), c.body));
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.body_text), std::string::npos) << c.name << ": " << reply.body;
    if (c.status == 200) {
      EXPECT_EQ(reply.header("content-type"), "application/json") << c.name;
    }
  }

  // The bridge's refusals: 400 with the words alone as plain text.
  for (const auto& c : testing::refusal_cases()) {
    auto reply =
        exchange(server.port(), request_text("POST", "/api/invoke/" + c.command, token_headers(server), c.arguments));
    EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8") << c.what;
    // The whole body is compared, so the newline at the end is part of what clients get, and any
    // added prefix or JSON wrapping fails here.
    EXPECT_EQ(reply.body, c.refusal + "\n") << c.what;
  }

  // Too large, announced by its length: refused before a byte of it is read.
  HeaderList announced = token_headers(server);
  // Announces 67,108,865 bytes, one more than 64 MiB, and sends none of them. A server that waited
  // for the body before judging its size would never get to the 413.
  announced.emplace_back("Content-Length", std::to_string(64 * 1024 * 1024 + 1));
  std::string head = request_text("POST", "/api/invoke/get_platform_info", announced);
  EXPECT_EQ(exchange(server.port(), head).status, 413);

  // Still serving.
  auto after = exchange(server.port(), request_text("POST", "/api/invoke/get_platform_info", token_headers(server)));
  EXPECT_EQ(after.status, 200);
}

TEST(ServeMode, BrokenStalledAndPipelinedClientsLeaveItServing) {
  testing::IsolatedHome home;
  ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();
  const std::string host = host_of(server);
  const std::string fill(20 * 1024, 'a');
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  // The fill makes one header line of over 20 KiB. In the broken chunk "zz" is not a hexadecimal
  // size, and since that request has a valid Host and token, its 400 can only come from the
  // framing.
  const Case cases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
      {"header too large", "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Fill: " + fill + "\r\n\r\n", 431},
      {"broken chunk",
       request_text("POST", "/api/invoke/get_platform_info",
                    {{"Host", host}, {"X-TrackWeld-Token", server.token()}, {"Transfer-Encoding", "chunked"}}) +
           "zz\r\n{}\r\n0\r\n\r\n",
       400},
      {"control character in the target", "GET /\x01 HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 400},
  };
  // Each case needs a connection of its own, since the server closes it after the refusal. The
  // reply is read first and the close awaited after it, so a connection dropped without an answer
  // fails on the status.
  for (const auto& c : cases) {
    HttpConnection connection(server.port());
    connection.send(c.raw);
    EXPECT_EQ(connection.read_reply().status, c.status) << c.name;
    EXPECT_TRUE(connection.wait_for_close()) << c.name << ": the connection ends after a refusal";
  }

  // Clients that stall in the middle of a request, or give up halfway through a body, hold nothing up.
  std::vector<std::unique_ptr<HttpConnection>> stalled;
  // The odd ones stop in the middle of the Host header's name. The vector keeps all twenty open to
  // the end of the test, so they are also there when the server is told to stop.
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<HttpConnection>(server.port()));
    stalled.back()->send(i % 2 ? "GET / HTTP/1.1\r\nHo" : "");
  }
  {
    HttpConnection quitter(server.port());
    HeaderList headers = token_headers(server);
    // Promises 1000 bytes of body but sends 5; the connection then goes at the end of this block,
    // while the server is still owed 995.
    headers.emplace_back("Content-Length", "1000");
    quitter.send(request_text("POST", "/api/invoke/get_platform_info", headers) + "{\"a\":");
  }

  // Two requests in one write: two replies, in order, on the same connection.
  HttpConnection pipelined(server.port());
  // The two commands have different bodies, so replies in the wrong order would fail the checks
  // below even though both are 200.
  pipelined.send(request_text("GET", "/api/app-version", token_headers(server)) +
                 request_text("POST", "/api/invoke/get_platform_info", token_headers(server)));
  auto first = pipelined.read_reply();
  auto second = pipelined.read_reply();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "\"" TRACKWELD_VERSION "\"");
  EXPECT_EQ(second.status, 200);
  EXPECT_NE(second.body.find("linux"), std::string::npos);

  auto status = server.terminate();
  ASSERT_TRUE(status.has_value()) << "stalled clients must not keep the server from stopping";
  EXPECT_TRUE(os::exited_cleanly(*status));
}

TEST(ServeMode, SigtermEndsOpenConnectionsAndExitsZero) {
  testing::IsolatedHome home;
  ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();

  HttpConnection events(server.port());
  events.send(request_text("GET", "/api/events", token_headers(server)));
  // Waiting for the head makes sure the stream is really open before SIGTERM; otherwise the signal
  // could overtake the request.
  auto head = events.read_until("\r\n\r\n");
  ASSERT_TRUE(head.has_value());
  EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  EXPECT_NE(head->find("Content-Type: text/event-stream\r\n"), std::string::npos) << *head;

  HttpConnection kept_alive(server.port());
  kept_alive.send(request_text("GET", "/api/app-version", token_headers(server)));
  // With its reply read, this connection is idle but open, so the stop has to deal with both a
  // running stream and a waiting client.
  ASSERT_EQ(kept_alive.read_reply().status, 200);

  auto status = server.terminate();
  // The status is what proves an orderly stop: a killed process has its sockets closed by the
  // system too, so the two closes below would not tell the difference.
  ASSERT_TRUE(status.has_value()) << "did not stop on SIGTERM";
  EXPECT_TRUE(os::exited_cleanly(*status));
  EXPECT_TRUE(events.wait_for_close());
  EXPECT_TRUE(kept_alive.wait_for_close());
}

}  // namespace
}  // namespace trackweld
