// run_serve inside the test process, in front of a command table of the test's own: event streams,
// error replies, refused calls that must not run, long commands, idle clients and stopping mid-command,
// hundreds of connections held open and events larger than a stream's backlog.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/cancel_signal.hpp"
#include "core/command_table.hpp"
#include "integration/serve/http_client.hpp"
#include "serve/http_server.hpp"
#include "support/command_harness.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using testing::HeaderList;
using testing::HttpConnection;
using testing::request_text;

// Watched the way the program watches a cancel signal: its descriptor in poll().
bool raised_within(const CancelSignal& signal, std::chrono::seconds limit) {
  // The signal is tested before poll, so one raised earlier succeeds without waiting, and again
  // after it, so a ready descriptor alone is not enough. poll counts in milliseconds: a limit of
  // 30 seconds becomes 30000.
  pollfd watched{signal.wait_fd(), POLLIN, 0};
  return signal.is_raised() || (::poll(&watched, 1, static_cast<int>(limit.count() * 1000)) > 0 && signal.is_raised());
}

struct ProbeArgs {
  std::string path;
};

// The server on a thread of this process, stopped through its stop descriptor.
class InProcessServer {
 public:
  explicit InProcessServer(serve::ServeLimits limits = {}) {
    serve::ServeOptions options;
    options.stop_fd = stop_.wait_fd();
    options.limits = limits;
    std::promise<std::string> announced;
    auto url = announced.get_future();
    options.on_listening = [&announced](const std::string& text) { announced.set_value(text); };
    thread_ = std::thread([this, options] { exit_code_ = serve::run_serve(commands_.dispatcher(), events, options); });
    if (url.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      if (auto address = testing::parse_serve_url(url.get())) {
        port = address->port;
        token = address->token;
      }
    }
  }

  ~InProcessServer() {
    release.raise();
    stop();
    commands_.join();
  }

  // Can be called again: a test may stop the server itself and the destructor then repeats it,
  // finding nothing left to join. The join also makes it correct to read exit_code_, which the
  // server thread writes.
  int stop() {
    stop_.raise();
    if (thread_.joinable()) thread_.join();
    return exit_code_;
  }

  HeaderList headers() const { return {{"Host", "127.0.0.1:" + std::to_string(port)}, {"X-TrackWeld-Token", token}}; }
  // What the page sends: the token in the cookie the printed address handed over.
  HeaderList page_headers() const {
    return {{"Host", "127.0.0.1:" + std::to_string(port)},
            {"Cookie", "trackweld_token_" + std::to_string(port) + "=" + token}};
  }
  testing::HttpReply call(const std::string& command, const std::string& body) const {
    return testing::exchange(port, request_text("POST", "/api/invoke/" + command, headers(), body));
  }

  std::atomic<int> counted_runs{0};
  CancelSignal waits_started;
  std::atomic<int> waits_running{0};
  CancelSignal release;
  unsigned short port = 0;
  std::string token;

 private:
  // The commands this server answers.
  void add_commands(CommandTable& table) {
    table.add_plain("quick", [](CommandContext&) -> CommandResult { return nlohmann::ordered_json{{"quick", true}}; });
    table.add_plain("failing", [](CommandContext&) -> CommandResult {
      return fail(AppError::probe("ffprobe could not read /tmp/x.mov"));
    });
    table.add_keyed<ProbeArgs>(
        "counted", "args", {{"path", ArgType::String}},
        [](const Json& value) {
          return ProbeArgs{decode::require_object(value, "args").at("path").get<std::string>()};
        },
        [this](CommandContext&, ProbeArgs args) -> CommandResult {
          ++counted_runs;
          return nlohmann::ordered_json(args.path);
        });
    table.add_plain("waits", [this](CommandContext&) -> CommandResult {
      ++waits_running;
      waits_started.raise();
      raised_within(release, std::chrono::seconds(60));
      return nlohmann::ordered_json("released");
    });
  }

  testing::CommandHarness commands_{{[this](CommandTable& table) { add_commands(table); }, nullptr, 4}};

 public:
  EventBus& events = commands_.events();

 private:
  CancelSignal stop_;
  std::thread thread_;
  // Stays -1 until run_serve returns, so it cannot be mistaken for the clean exit code 0.
  int exit_code_ = -1;
};

// Opens GET /api/events and waits for the stream's head, so the subscription exists.
std::unique_ptr<HttpConnection> open_events(const InProcessServer& server, const HeaderList& headers,
                                            std::chrono::milliseconds wait_limit = std::chrono::seconds(20)) {
  auto connection = std::make_unique<HttpConnection>(server.port, wait_limit);
  connection->send(request_text("GET", "/api/events", headers));
  auto head = connection->read_until(": connected\n\n");
  EXPECT_TRUE(head.has_value());
  if (head) {
    EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  }
  return connection;
}
std::unique_ptr<HttpConnection> open_events(const InProcessServer& server) {
  return open_events(server, server.headers());
}

TEST(ServeInProcess, EventsReachEverySubscriberInOrderAsServerSentEvents) {
  InProcessServer server;
  ASSERT_NE(server.port, 0);
  auto first = open_events(server);
  auto second = open_events(server);

  constexpr int event_count = 200;
  // All 201 events are emitted before either client reads one, so they have to be held for both
  // subscribers without loss.
  std::thread emitter([&] {
    for (int i = 0; i < event_count; ++i) {
      server.events.emit("trackweld://operation-progress",
                         {{"operationId", "op-" + std::to_string(i)}, {"progress", 0.5}});
    }
    server.events.emit("trackweld://execution-completed", {{"executionId", "plan-1"}, {"text", "line\nbreak"}});
  });
  emitter.join();

  for (auto* connection : {first.get(), second.get()}) {
    for (int i = 0; i < event_count; ++i) {
      auto frame = connection->read_until("\n\n");
      ASSERT_TRUE(frame.has_value()) << "event " << i;
      // Comparing whole frames checks the order as well as the format: a lost, repeated or swapped
      // event shows up as the wrong "op-" number.
      ASSERT_EQ(*frame, "event: trackweld://operation-progress\ndata: {\"operationId\":\"op-" + std::to_string(i) +
                            "\",\"progress\":0.5}\n\n");
    }
    // A line break inside a payload stays escaped: one data line per event.
    EXPECT_EQ(
        connection->read_until("\n\n"),
        "event: trackweld://execution-completed\ndata: {\"executionId\":\"plan-1\",\"text\":\"line\\nbreak\"}\n\n");
  }

  // A client that leaves is unsubscribed; events keep flowing to the other one.
  first.reset();
  // The first client's socket was closed just before, so the server may find out about it only
  // while these events are going out.
  for (int i = 0; i < 50; ++i) server.events.emit("trackweld://operation-started", {{"n", i}});
  for (int i = 0; i < 50; ++i) {
    auto frame = second->read_until("\n\n");
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(*frame, "event: trackweld://operation-started\ndata: {\"n\":" + std::to_string(i) + "}\n\n");
  }
}

TEST(ServeInProcess, AQuietEventStreamGetsKeepAliveComments) {
  serve::ServeLimits limits;
  // One second keeps the test short; nothing is emitted before the first frame is read, so that
  // frame has to be the keep-alive.
  limits.event_keep_alive = std::chrono::seconds(1);
  InProcessServer server(limits);
  ASSERT_NE(server.port, 0);
  auto events = open_events(server);
  EXPECT_EQ(events->read_until("\n\n"), ": keep-alive\n\n");
  server.events.emit("trackweld://operation-started", {{"n", 1}});
  // Reads up to the event's own data instead of the next blank line, since further keep-alive
  // comments may come before it.
  auto frame = events->read_until("data: {\"n\":1}\n\n");
  EXPECT_TRUE(frame.has_value());
}

TEST(ServeInProcess, RefusedCallsNeverReachTheCommand) {
  InProcessServer server;
  ASSERT_NE(server.port, 0);

  // One good call first shows that the command can be reached and sets the count to 1. The same
  // count at the end then means that none of the refused calls ran.
  auto ran = server.call("counted", R"({"args":{"path":"/media/a.mov"}})");
  EXPECT_EQ(ran.status, 200);
  EXPECT_EQ(ran.body, "\"/media/a.mov\"");
  ASSERT_EQ(server.counted_runs, 1);

  auto failed = server.call("failing", "");
  EXPECT_EQ(failed.status, 422);
  EXPECT_EQ(failed.header("content-type"), "application/json");
  auto error = nlohmann::json::parse(failed.body);
  EXPECT_EQ(error["kind"], "Probe");
  EXPECT_FALSE(error["message"].get<std::string>().empty());

  const std::string port = std::to_string(server.port);
  HeaderList oversized = server.headers();
  // Declares 67108865 bytes, one more than 64 MiB. request_text adds no length of its own when it
  // finds this one, and no body follows, so the refusal rests on the header alone.
  oversized.emplace_back("Content-Length", std::to_string(64 * 1024 * 1024 + 1));
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  // A malformed body or an unknown command name gives 400, a missing token 401, and a foreign Host
  // 403 even with the right token.
  const Case cases[] = {
      {"record under the wrong key", request_text("POST", "/api/invoke/counted", server.headers(), R"({"path":"/a"})"),
       400},
      {"field of the wrong type",
       request_text("POST", "/api/invoke/counted", server.headers(), R"({"args":{"path":1}})"), 400},
      {"not JSON", request_text("POST", "/api/invoke/counted", server.headers(), R"({"args":)"), 400},
      {"name in another case",
       request_text("POST", "/api/invoke/Counted", server.headers(), R"({"args":{"path":"/a"}})"), 400},
      {"no token",
       request_text("POST", "/api/invoke/counted", {{"Host", "127.0.0.1:" + port}}, R"({"args":{"path":"/a"}})"), 401},
      {"foreign host",
       request_text("POST", "/api/invoke/counted",
                    {{"Host", "tracks.example:" + port}, {"X-TrackWeld-Token", server.token}},
                    R"({"args":{"path":"/a"}})"),
       403},
      {"oversized", request_text("POST", "/api/invoke/counted", oversized), 413},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::exchange(server.port, c.raw).status, c.status) << c.name;
  }
  EXPECT_EQ(server.counted_runs, 1) << "a refused call ran its command";
}

TEST(ServeInProcess, AChunkedBodyOverTheLimitIsRefusedWhileItArrives) {
  serve::ServeLimits limits;
  limits.body_bytes = 256 * 1024;
  InProcessServer server(limits);
  ASSERT_NE(server.port, 0);
  HeaderList headers = server.headers();
  headers.emplace_back("Transfer-Encoding", "chunked");
  HttpConnection connection(server.port);
  connection.send(request_text("POST", "/api/invoke/counted", headers));
  // Chunk sizes are hexadecimal: 10000 is 65536 bytes. Four chunks reach the limit of 262144
  // exactly and the fifth goes over it.
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  // The server may refuse and stop reading before all the chunks are out, so a failed send just
  // ends the loop, and the result of the closing chunk below is not checked.
  for (int i = 0; i < 5 && connection.send(chunk); ++i) {
  }
  connection.send("0\r\n\r\n");
  EXPECT_EQ(connection.read_reply().status, 413);
  EXPECT_EQ(server.counted_runs, 0);

  // Just under the limit is fine.
  const std::string body = R"({"args":{"path":")" + std::string(200 * 1024, 'a') + R"("}})";
  // The body is 204800 letters plus 20 bytes of JSON around them, 204820 in all, below the 262144
  // allowed.
  EXPECT_EQ(server.call("counted", body).status, 200);
}

TEST(ServeInProcess, ALongCommandHoldsUpNoOtherRequest) {
  InProcessServer server;
  ASSERT_NE(server.port, 0);
  HttpConnection waiting(server.port);
  waiting.send(request_text("POST", "/api/invoke/waits", server.headers()));
  // Without this wait the quick call could be answered before the long one had started, and the
  // test would show nothing.
  ASSERT_TRUE(raised_within(server.waits_started, std::chrono::seconds(30)));

  auto quick = server.call("quick", "{}");
  EXPECT_EQ(quick.status, 200);
  EXPECT_EQ(quick.body, "{\"quick\":true}");
  auto page = testing::exchange(server.port, request_text("GET", "/", server.headers()));
  EXPECT_EQ(page.status, 200);

  // Only now can the first command finish; its connection has stayed open, and its reply is still
  // delivered there.
  server.release.raise();
  auto reply = waiting.read_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "\"released\"");
}

TEST(ServeInProcess, IdleAndHalfSentRequestsAreClosed) {
  serve::ServeLimits limits;
  limits.header_timeout = std::chrono::seconds(1);
  limits.unauthenticated_timeout = std::chrono::seconds(1);
  InProcessServer server(limits);
  ASSERT_NE(server.port, 0);
  HttpConnection silent(server.port);
  HttpConnection half(server.port);
  half.send("POST /api/invoke/quick HTTP/1.1\r\nHost: 127.0.0.1");
  EXPECT_TRUE(silent.wait_for_close());
  EXPECT_TRUE(half.wait_for_close());
  EXPECT_EQ(server.call("quick", "{}").status, 200);
}

TEST(ServeInProcess, AClientWithoutTheTokenHasSecondsForItsHeaderHoweverItTrickles) {
  InProcessServer server;  // the shipped limits
  ASSERT_NE(server.port, 0);
  // A connection that has shown the token may stay idle between requests for longer than that.
  HttpConnection page(server.port);
  ASSERT_TRUE(page.send(request_text("POST", "/api/invoke/quick", server.page_headers(), "{}")));
  ASSERT_EQ(page.read_reply().status, 200);

  // A byte every quarter second never finishes the header; the whole header has the deadline.
  HttpConnection slow(server.port, std::chrono::milliseconds(250));
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\nX-Padding: "));
  const auto start = std::chrono::steady_clock::now();
  bool is_closed = false;
  while (!is_closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    is_closed = !slow.send("a") || slow.wait_for_close();
  }
  EXPECT_TRUE(is_closed) << "a header sent a byte at a time was never cut";

  ASSERT_TRUE(page.send(request_text("POST", "/api/invoke/quick", server.page_headers(), "{}")));
  EXPECT_EQ(page.read_reply().status, 200) << "the token holder's idle connection was closed with it";
}

TEST(ServeInProcess, HundredsOfConnectionsHeldOpenLeaveRoomForThePage) {
  InProcessServer server;  // the shipped limits
  ASSERT_NE(server.port, 0);
  const std::string host = "127.0.0.1:" + std::to_string(server.port);
  constexpr int crowd = 300;
  auto page_gets_through = [&](const char* after) {
    HttpConnection link(server.port, std::chrono::seconds(3));
    ASSERT_TRUE(link.send(request_text("GET", "/?token=" + server.token, {{"Host", host}}))) << after;
    EXPECT_EQ(link.read_reply().status, 303) << after;
    HttpConnection call(server.port, std::chrono::seconds(3));
    ASSERT_TRUE(call.send(request_text("POST", "/api/invoke/quick", server.page_headers(), "{}"))) << after;
    auto reply = call.read_reply();
    EXPECT_EQ(reply.status, 200) << after;
    EXPECT_EQ(reply.body, "{\"quick\":true}") << after;
  };

  {
    // Without the token: silent connections and ones that stopped halfway through a header.
    std::vector<std::unique_ptr<HttpConnection>> idle;
    for (int i = 0; i < crowd; ++i) {
      idle.push_back(std::make_unique<HttpConnection>(server.port, std::chrono::seconds(3)));
      ASSERT_TRUE(idle.back()->is_connected()) << i;
      if (i % 2 == 1) {
        ASSERT_TRUE(idle.back()->send("GET / HTTP/1.1\r\nHost: " + host));
      }
    }
    page_gets_through("300 connections without the token");
    // A newcomer without the token is served too; the connection waiting longest made room for it.
    auto page = testing::exchange(server.port, request_text("GET", "/", {{"Host", host}}));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(idle.front()->wait_for_close()) << "the oldest connection without the token is still open";
  }
  {
    // With the token: kept-alive connections, each idle after one request.
    std::vector<std::unique_ptr<HttpConnection>> kept;
    for (int i = 0; i < crowd; ++i) {
      kept.push_back(std::make_unique<HttpConnection>(server.port, std::chrono::seconds(3)));
      ASSERT_TRUE(kept.back()->send(request_text("POST", "/api/invoke/quick", server.headers(), "{}")));
      ASSERT_EQ(kept.back()->read_reply().status, 200) << i;
    }
    page_gets_through("300 idle connections with the token");
    // The most recent ones are still served on their own connection.
    ASSERT_TRUE(kept.back()->send(request_text("POST", "/api/invoke/quick", server.headers(), "{}")));
    EXPECT_EQ(kept.back()->read_reply().status, 200);
  }
}

TEST(ServeInProcess, AtAFullSessionBudgetAnIdleSessionMakesRoomAndBusyOnesAreKept) {
  serve::ServeLimits limits;
  limits.max_sessions = 3;
  InProcessServer server(limits);
  ASSERT_NE(server.port, 0);
  std::vector<std::unique_ptr<HttpConnection>> sessions;
  for (int i = 0; i < 3; ++i) {
    sessions.push_back(std::make_unique<HttpConnection>(server.port, std::chrono::seconds(1)));
    ASSERT_TRUE(sessions.back()->send(request_text("POST", "/api/invoke/waits", server.headers())));
  }
  for (int i = 0; i < 300 && server.waits_running < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.waits_running, 3);

  // Every session is busy with a request: a fourth token holder is told to come back, not cut off silently.
  auto refused = server.call("quick", "{}");
  EXPECT_EQ(refused.status, 503);

  server.release.raise();
  for (auto& session : sessions) EXPECT_EQ(session->read_reply().body, "\"released\"");
  // A session turns idle once its reply is written, a moment after the client may have read it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Now idle, one of them gives way to the newcomer; the others still serve their clients.
  EXPECT_EQ(server.call("quick", "{}").status, 200);
  int closed = 0;
  for (auto& session : sessions) {
    if (session->wait_for_close()) {
      ++closed;
      continue;
    }
    ASSERT_TRUE(session->send(request_text("POST", "/api/invoke/quick", server.headers(), "{}")));
    EXPECT_EQ(session->read_reply().status, 200);
  }
  EXPECT_EQ(closed, 1);
}

TEST(ServeInProcess, EventStreamsAreBoundedPerPageAndInAll) {
  InProcessServer server;  // the shipped limits
  ASSERT_NE(server.port, 0);
  // 300 streams of a script holding the token.
  std::vector<std::unique_ptr<HttpConnection>> scripts;
  for (int i = 0; i < 300; ++i) {
    scripts.push_back(open_events(server, server.headers(), std::chrono::seconds(3)));
    if (HasFailure()) return;
  }
  // Then the page, whose browser reloaded it ten times without closing the older streams.
  std::vector<std::unique_ptr<HttpConnection>> page;
  for (int i = 0; i < 10; ++i) {
    page.push_back(open_events(server, server.page_headers(), std::chrono::seconds(3)));
    if (HasFailure()) return;
  }
  EXPECT_EQ(server.call("quick", "{}").status, 200);

  server.events.emit("trackweld://operation-started", {{"n", 1}});
  const std::string frame = "event: trackweld://operation-started\ndata: {\"n\":1}\n\n";
  // The page's eight newest streams hear it; the two oldest gave way.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (i < 2) {
      EXPECT_TRUE(page[i]->wait_for_close()) << "page stream " << i;
    } else {
      EXPECT_EQ(page[i]->read_until("\n\n"), frame) << "page stream " << i;
    }
  }
  // So do the script's newest; its oldest made room.
  EXPECT_EQ(scripts.back()->read_until("\n\n"), frame);
  EXPECT_TRUE(scripts.front()->wait_for_close());
}

// A raw connection whose receive window is small, for a client that stops reading.
int connect_small_window(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int window = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(ServeInProcess, AnEventLargerThanTheBacklogReachesEveryReaderAndOnlyAStalledOneIsDropped) {
  serve::ServeLimits limits;
  limits.event_backlog_bytes = 64 * 1024;
  InProcessServer server(limits);
  ASSERT_NE(server.port, 0);
  auto first = open_events(server);
  auto second = open_events(server);
  const int stalled = connect_small_window(server.port);
  ASSERT_GE(stalled, 0);
  const std::string request = request_text("GET", "/api/events", server.headers());
  ASSERT_EQ(::send(stalled, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

  // One event sixteen times the backlog (a completion carrying a long error), then the end of the run.
  const std::string error(1024 * 1024, 'e');
  server.events.emit("trackweld://operation-completed", {{"operationId", "op-1"}, {"error", error}});
  server.events.emit("trackweld://execution-completed", {{"executionId", "plan-1"}});
  const std::string large_frame =
      "event: trackweld://operation-completed\ndata: {\"operationId\":\"op-1\",\"error\":\"" + error + "\"}\n\n";
  for (auto* reader : {first.get(), second.get()}) {
    auto frame = reader->read_until("\n\n");
    EXPECT_TRUE(frame == large_frame) << "the large event, " << (frame ? frame->size() : 0) << " bytes of "
                                      << large_frame.size();
    EXPECT_EQ(reader->read_until("\n\n"),
              "event: trackweld://execution-completed\ndata: {\"executionId\":\"plan-1\"}\n\n");
  }

  // Events a backlog each, each read by the two readers before the next: the stalled client, whose window
  // is long full, falls behind by more than the backlog and goes alone.
  const std::string chunk(limits.event_backlog_bytes, 'c');
  for (int i = 0; i < 320; ++i) {
    server.events.emit("trackweld://operation-progress", {{"n", i}, {"log", chunk}});
    for (auto* reader : {first.get(), second.get()}) {
      auto frame = reader->read_until("\n\n");
      ASSERT_TRUE(frame && frame->find("{\"n\":" + std::to_string(i) + ",") != std::string::npos) << "event " << i;
    }
  }
  std::string received;
  char buffer[65536];
  for (;;) {
    pollfd wait{stalled, POLLIN, 0};
    if (::poll(&wait, 1, 5000) <= 0) break;
    const auto n = ::recv(stalled, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  pollfd ended{stalled, POLLIN, 0};
  EXPECT_TRUE(::poll(&ended, 1, 0) == 1 && ::recv(stalled, buffer, 1, 0) <= 0) << "the stalled stream is still open";
  EXPECT_EQ(received.find("{\"n\":319,"), std::string::npos) << "the stalled stream got every event";
  ::close(stalled);

  server.events.emit("trackweld://execution-completed", {{"executionId", "plan-2"}});
  for (auto* reader : {first.get(), second.get()}) {
    EXPECT_EQ(reader->read_until("\n\n"),
              "event: trackweld://execution-completed\ndata: {\"executionId\":\"plan-2\"}\n\n");
  }
}

TEST(ServeInProcess, StoppingMidCommandEndsStreamsAndDropsTheLateReply) {
  InProcessServer server;
  ASSERT_NE(server.port, 0);
  auto events = open_events(server);
  HttpConnection waiting(server.port);
  waiting.send(request_text("POST", "/api/invoke/waits", server.headers()));
  // Makes sure that the command is blocked in its handler when the server is told to stop.
  ASSERT_TRUE(raised_within(server.waits_started, std::chrono::seconds(30)));

  // The server does not wait for the command; its reply, arriving later, goes nowhere.
  EXPECT_EQ(server.stop(), 0);
  EXPECT_TRUE(events->wait_for_close());
  EXPECT_TRUE(waiting.wait_for_close());
  // The command finishes and an event is emitted after run_serve has returned. Nothing is left to
  // receive either, and the test passes if both go by without harm. The destructor raises release
  // and stops the server once more, which changes nothing.
  server.release.raise();
  server.events.emit("trackweld://operation-started", {{"late", true}});
}

}  // namespace
}  // namespace trackweld
