// The real `trackweld serve` under load on loopback: many clients at once, long runs of requests, many
// event streams during a large plan, and clients too slow to keep up. Nothing that should pass is
// refused, every event reaches every listener in order, and the server's memory stays bounded. The
// figures (requests per second, peak memory) are printed, not asserted: this machine is shared.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "integration/serve/http_client.hpp"
#include "integration/serve/serve_process.hpp"
#include "os/process.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeaderList;
using testing::HttpConnection;
using testing::request_text;
using testing::ServeProcess;
using Clock = std::chrono::steady_clock;

// Peak resident memory of a process, in KiB (VmHWM).
long peak_memory_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The server, with a fast fake ffmpeg found first on the search path and the system's ffprobe behind a
// fast answer to any output check probe.
class ServeLoad : public ::testing::Test {
 protected:
  ServeLoad() {
    // The runner reads each MP4 output and source in process; should a check ever fall back to ffprobe, the
    // fake ffmpeg's outputs are all alike, so its probes get their report from here at once and the
    // 200-operation run stays about its events. Every other probe is the system's.
    testing::write_script(tools / "ffprobe", R"(case " $* " in
  *" -show_entries "*)
    printf '%s' '{"streams":[{"codec_type":"video","duration":"1.000000","nb_frames":"25"},{"codec_type":"audio","duration":"1.000000"}],"chapters":[],"format":{"duration":"1.000000"}}'
    exit 0 ;;
esac
exec /usr/bin/ffprobe "$@")");
    testing::make_video(media / "clip.mp4");
    fs::create_directories(media / "drop" / "inner");
    for (int i = 0; i < 12; ++i) testing::write_file(media / "drop" / ("file-" + std::to_string(i) + ".wav"), "x");
    testing::write_file(media / "drop" / "inner" / "deep.m4a", "x");
    server.emplace();
  }
  ~ServeLoad() override {
    if (server) {
      auto status = server->terminate();
      EXPECT_TRUE(status && os::exited_cleanly(*status)) << "the server stops cleanly after the load";
    }
  }

  HeaderList headers() const {
    return {{"Host", "127.0.0.1:" + std::to_string(server->port())}, {"X-TrackWeld-Token", server->token()}};
  }
  std::string call_text(const std::string& command, const json& body) const {
    return request_text("POST", "/api/invoke/" + command, headers(), body.dump());
  }

  // One of three everyday requests and the check of its reply.
  struct Kind {
    std::string command;
    json body;
  };
  std::vector<Kind> kinds() const {
    return {{"probe_video", {{"args", {{"path", (media / "clip.mp4").string()}}}}},
            {"expand_paths", {{"paths", {(media / "drop").string()}}}},
            {"load_bundled_presets", json::object()}};
  }
  // A reply that differs from the first one of its kind is a fault (each command's answer is fixed).
  std::string reference(const Kind& kind) {
    auto reply = testing::exchange(server->port(), call_text(kind.command, kind.body));
    EXPECT_EQ(reply.status, 200) << kind.command << ": " << reply.body;
    return reply.body;
  }

  testing::IsolatedHome home;
  testing::TempDir tools, media;
  testing::FakeFfmpeg fake{tools.path()};
  testing::ScopedEnv path{"PATH", tools.path().string() + ":/usr/bin:/bin"};
  std::optional<ServeProcess> server;
};

TEST_F(ServeLoad, AHundredConcurrentClientsAndAThousandSequentialRequestsAreAllAnswered) {
  ASSERT_TRUE(server->is_serving()) << server->address_line();
  const auto list = kinds();
  std::vector<std::string> expected;
  for (const auto& kind : list) expected.push_back(reference(kind));
  ASSERT_NE(expected[0].find("\"durationSec\""), std::string::npos) << expected[0];
  ASSERT_NE(expected[1].find("deep.m4a"), std::string::npos) << expected[1];

  // 100 clients at once, each on its own connection kept open for its three requests.
  constexpr int clients = 100;
  std::atomic<int> answered{0};
  std::vector<std::string> faults(clients);
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      HttpConnection connection(server->port(), std::chrono::seconds(60));
      for (int r = 0; r < 3; ++r) {
        const std::size_t k = static_cast<std::size_t>(c + r) % list.size();
        if (!connection.send(call_text(list[k].command, list[k].body))) {
          faults[c] = "send failed";
          return;
        }
        auto reply = connection.read_reply();
        if (reply.status != 200 || reply.body != expected[k]) {
          faults[c] = list[k].command + " -> " + std::to_string(reply.status) + " " + reply.body;
          return;
        }
        ++answered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double concurrent_seconds = seconds_since(start);
  for (int c = 0; c < clients; ++c) EXPECT_EQ(faults[c], "") << "client " << c;
  EXPECT_EQ(answered.load(), clients * 3);

  // For scale: the same 100 probes as plain ffprobe runs, all started at once, right after. The probes dominate
  // the mix above (the other two kinds are answered from memory and one folder listing).
  start = Clock::now();
  threads.clear();
  std::atomic<int> plain_ok{0};
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      auto run = os::run_and_capture("/usr/bin/ffprobe",
                                     {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                      "-show_chapters", "file:" + (media / "clip.mp4").string()},
                                     std::chrono::seconds(60));
      if (auto* done = std::get_if<os::CapturedRun>(&run); done && os::exited_cleanly(done->status)) {
        ++plain_ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double plain_seconds = seconds_since(start);
  EXPECT_EQ(plain_ok.load(), clients);

  // 1,000 requests one after another: half on one kept-open connection, half on a fresh one each.
  int sequential_ok = 0;
  start = Clock::now();
  {
    HttpConnection kept(server->port());
    for (int i = 0; i < 500; ++i) {
      const auto& kind = list[1 + i % 2];  // the probe is timed by ffprobe, not by the server
      ASSERT_TRUE(kept.send(call_text(kind.command, kind.body))) << i;
      auto reply = kept.read_reply();
      ASSERT_EQ(reply.status, 200) << i;
      sequential_ok += reply.body == expected[1 + i % 2];
    }
  }
  const double kept_seconds = seconds_since(start);
  start = Clock::now();
  for (int i = 0; i < 500; ++i) {
    const auto& kind = list[1 + i % 2];
    auto reply = testing::exchange(server->port(), call_text(kind.command, kind.body));
    ASSERT_EQ(reply.status, 200) << i;
    sequential_ok += reply.body == expected[1 + i % 2];
  }
  const double fresh_seconds = seconds_since(start);
  EXPECT_EQ(sequential_ok, 1000);

  std::printf(
      "[serve load] 100 concurrent clients x 3 requests (probe, expand_paths, presets): %.0f requests/s, in %.2f s; "
      "the same 100 probes as plain ffprobe runs at once: %.2f s (ratio %.2f)\n",
      clients * 3 / concurrent_seconds, concurrent_seconds, plain_seconds, concurrent_seconds / plain_seconds);
  std::printf(
      "[serve load] 500 sequential requests on one connection: %.0f requests/s; 500 on fresh connections: "
      "%.0f requests/s\n",
      500 / kept_seconds, 500 / fresh_seconds);
  std::printf("[serve load] serve process peak memory (VmHWM): %ld KiB\n", peak_memory_kib(server->pid()));
}

// Raw socket with a small receive buffer, so a slow reader really holds the server's writes back.
int connect_small_window(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int window = 2048;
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

struct Frame {
  std::string name;
  json payload;
};

// Server-Sent Event frames of a stream's text; comment lines (": keep-alive") are skipped.
std::vector<Frame> parse_frames(const std::string& text) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  while (true) {
    auto end = text.find("\n\n", at);
    if (end == std::string::npos) break;
    std::string block = text.substr(at, end - at);
    at = end + 2;
    if (!block.starts_with("event: ")) continue;
    auto newline = block.find('\n');
    auto data = block.find("data: ", newline);
    frames.push_back({block.substr(7, newline - 7), json::parse(block.substr(data + 6))});
  }
  return frames;
}

TEST_F(ServeLoad, FiftyListenersGetEveryEventOfA200OperationPlanInOrderBesideSlowClients) {
  ASSERT_TRUE(server->is_serving()) << server->address_line();
  const std::string presets = reference(kinds()[2]);

  constexpr int listeners = 50;
  std::vector<std::unique_ptr<HttpConnection>> streams;
  for (int i = 0; i < listeners; ++i) {
    streams.push_back(std::make_unique<HttpConnection>(server->port(), std::chrono::seconds(60)));
    ASSERT_TRUE(streams.back()->send(request_text("GET", "/api/events", headers())));
    ASSERT_TRUE(streams.back()->read_until(": connected\n\n").has_value()) << i;
  }
  // A listener that never reads a byte of its stream.
  HttpConnection stalled(server->port());
  ASSERT_TRUE(stalled.send(request_text("GET", "/api/events", headers())));

  std::vector<testing::OperationSetup> operations;
  std::vector<std::string> expected;  // "event operationId", in the order they must arrive
  for (int k = 0; k < 200; ++k) {
    testing::OperationSetup op;
    op.id = "op-" + std::to_string(k);
    op.video_path = (media / "clip.mp4").string();
    op.audio_path = (media / "drop" / "file-0.wav").string();
    op.output_path = (media / "out" / (op.id + ".mp4")).string();
    operations.push_back(op);
    for (const char* name : {"operation-started", "operation-progress", "operation-completed"}) {
      expected.push_back(std::string("trackweld://") + name + " " + op.id);
    }
  }
  expected.push_back("trackweld://execution-completed ");

  // Each listener reads to the end of the run on its own thread.
  std::vector<std::string> received(listeners);
  std::vector<std::thread> readers;
  for (int i = 0; i < listeners; ++i) {
    readers.emplace_back([&, i] {
      if (auto text = streams[i]->read_until("event: trackweld://execution-completed\n")) {
        received[i] = *text + streams[i]->read_until("\n\n").value_or("");
      }
    });
  }
  // A client that takes its reply one byte at a time, through a small window, while the run goes on.
  std::string slow_reply;
  std::thread slow_reader([&] {
    int fd = connect_small_window(server->port());
    if (fd < 0) return;
    std::string request = call_text("load_bundled_presets", json::object());
    request.replace(request.find("\r\n\r\n"), 4, "\r\nConnection: close\r\n\r\n");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    char byte;
    while (Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      if (::recv(fd, &byte, 1, 0) != 1) break;
      slow_reply.push_back(byte);
      if (slow_reply.size() % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
  });

  const auto start = Clock::now();
  auto reply =
      testing::exchange(server->port(), call_text("execute_plan", testing::execute_plan_arguments(
                                                                      testing::plan_json("plan-load", operations))));
  ASSERT_EQ(reply.status, 200) << reply.body;
  for (auto& thread : readers) thread.join();
  const double run_seconds = seconds_since(start);
  slow_reader.join();

  for (int i = 0; i < listeners; ++i) {
    std::vector<std::string> seen;
    for (const auto& frame : parse_frames(received[i])) {
      if (frame.payload.value("executionId", "") != "plan-load") continue;
      seen.push_back(frame.name + " " + frame.payload.value("operationId", ""));
    }
    EXPECT_EQ(seen, expected) << "listener " << i;
    if (HasFailure()) break;
  }
  auto frames = parse_frames(received[0]);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().payload["summary"]["success"], 200) << frames.back().payload;

  // The slow reader got the whole reply, byte for byte.
  auto body_at = slow_reply.find("\r\n\r\n");
  ASSERT_NE(body_at, std::string::npos) << slow_reply.substr(0, 200);
  EXPECT_TRUE(slow_reply.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(slow_reply.substr(body_at + 4), presets);

  // The stalled listener held nothing up, and the server still answers at once.
  auto after = testing::exchange(server->port(), call_text("load_bundled_presets", json::object()));
  EXPECT_EQ(after.status, 200);
  const long peak = peak_memory_kib(server->pid());
  std::printf(
      "[serve load] 200-operation plan to %d listeners (+1 stalled, +1 byte-at-a-time reader): %.2f s, "
      "%zu events each; serve process peak memory (VmHWM): %ld KiB\n",
      listeners, run_seconds, expected.size(), peak);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 512 * 1024) << "peak memory of the serve process, KiB";
}

}  // namespace
}  // namespace trackweld
