// run_serve inside the test process, in front of a command table of the test's own: event streams,
// error replies, refused calls that must not run, long commands, idle clients and stopping mid-command.
#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "core/cancel_signal.hpp"
#include "core/command_table.hpp"
#include "integration/serve/http_client.hpp"
#include "serve/http_server.hpp"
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
  // Fills the command table, builds the dispatcher from it, then starts the server and waits for
  // its address. When none arrives or it does not parse, port stays 0, which is why the tests
  // check it before anything else.
  explicit InProcessServer(serve::ServeLimits limits = {}) {
    table_.add_plain("quick", [](CommandContext&) -> CommandResult { return nlohmann::ordered_json{{"quick", true}}; });
    table_.add_plain("failing", [](CommandContext&) -> CommandResult {
      return fail(AppError::probe("ffprobe could not read /tmp/x.mov"));
    });
    table_.add_keyed<ProbeArgs>(
        "counted", "args", {{"path", ArgType::String}},
        [](const Json& value) {
          return ProbeArgs{decode::require_object(value, "args").at("path").get<std::string>()};
        },
        [this](CommandContext&, ProbeArgs args) -> CommandResult {
          // Counts entries into the handler, so a test can tell a call that was refused from one
          // that ran. It is atomic because the handler does not run on the thread that reads it.
          ++counted_runs;
          return nlohmann::ordered_json(args.path);
        });
    table_.add_plain("waits", [this](CommandContext&) -> CommandResult {
      // Raised before blocking, so a test knows the command is really under way. The wait is
      // bounded at 60 seconds, so a test that never raises release cannot hang for good; the reply
      // is "released" in both cases.
      waits_started.raise();
      raised_within(release, std::chrono::seconds(60));
      return nlohmann::ordered_json("released");
    });
    dispatcher_ = std::make_unique<Dispatcher>(table_, CommandContext{state_, events, dialogs_, pool_.get_executor(),
                                                                      background_});

    serve::ServeOptions options;
    options.stop_fd = stop_.wait_fd();
    options.limits = limits;
    std::promise<std::string> announced;
    auto url = announced.get_future();
    // Called on the server's thread; the promise carries the address back to the constructor. A
    // promise takes one value, so the server must announce itself just once.
    options.on_listening = [&announced](const std::string& text) { announced.set_value(text); };
    // options is captured by copy because the server goes on running after this constructor has
    // returned.
    thread_ = std::thread([this, options] { exit_code_ = serve::run_serve(*dispatcher_, events, options); });
    if (url.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      if (auto address = testing::parse_serve_url(url.get())) {
        port = address->port;
        token = address->token;
      }
    }
  }

  // The order matters. release comes first so that a command still blocked in "waits" returns now
  // instead of after its 60 seconds; then the server thread ends; then the pool finishes its work
  // while the members are still alive.
  ~InProcessServer() {
    release.raise();
    stop();
    pool_.join();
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
  testing::HttpReply call(const std::string& command, const std::string& body) const {
    return testing::exchange(port, request_text("POST", "/api/invoke/" + command, headers(), body));
  }

  EventBus events;
  std::atomic<int> counted_runs{0};
  CancelSignal waits_started;
  CancelSignal release;
  unsigned short port = 0;
  std::string token;

 private:
  CommandTable table_;
  AppState state_;
  NoDialogs dialogs_{"no window in this test"};
  boost::asio::thread_pool pool_{4};
  BackgroundWork background_;
  std::unique_ptr<Dispatcher> dispatcher_;
  CancelSignal stop_;
  std::thread thread_;
  // Stays -1 until run_serve returns, so it cannot be mistaken for the clean exit code 0.
  int exit_code_ = -1;
};

// Opens GET /api/events and waits for the stream's head, so the subscription exists.
std::unique_ptr<HttpConnection> open_events(const InProcessServer& server) {
  auto connection = std::make_unique<HttpConnection>(server.port);
  connection->send(request_text("GET", "/api/events", server.headers()));
  // Reading up to this comment also removes it from the buffer, so the next read_until("\n\n")
  // returns exactly one event or keep-alive frame.
  auto head = connection->read_until(": connected\n\n");
  EXPECT_TRUE(head.has_value());
  if (head) {
    EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  }
  return connection;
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
  InProcessServer server(limits);
  ASSERT_NE(server.port, 0);
  HttpConnection silent(server.port);
  HttpConnection half(server.port);
  // Stops inside the Host line, so the blank line that ends the header never comes. The other
  // connection sends nothing at all; both must run into the one-second header timeout.
  half.send("POST /api/invoke/quick HTTP/1.1\r\nHost: 127.0.0.1");
  EXPECT_TRUE(silent.wait_for_close());
  EXPECT_TRUE(half.wait_for_close());
  EXPECT_EQ(server.call("quick", "{}").status, 200);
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
