// kill -9 of `trackweld serve` while probes run: every ffprobe it started ends with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "integration/serve/http_client.hpp"
#include "integration/serve/serve_process.hpp"
#include "support/execution_harness.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;

TEST(ServeProbeKill, EveryRunningFfprobeEndsWithTheServer) {
  testing::IsolatedHome home;
  testing::TempDir tools, media;
  // An ffprobe that never answers a probe (as on a stalled network share), found first on the search path.
  const fs::path pids = tools / "ffprobe-pids";
  testing::write_script(tools / "ffprobe",
                        "if [ \"$1\" = \"-version\" ]; then echo 'ffprobe version fake'; exit 0; fi\n"
                        "echo $$ >> '" +
                            pids.string() + "'\nexec sleep 600\n");
  testing::FakeFfmpeg fake{tools.path()};
  testing::ScopedEnv path{"PATH", tools.path().string() + ":/usr/bin:/bin"};

  testing::ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();
  const testing::HeaderList headers = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                       {"X-TrackWeld-Token", server.token()}};
  constexpr int probes = 8;
  std::vector<std::unique_ptr<testing::HttpConnection>> connections;
  for (int k = 0; k < probes; ++k) {
    const fs::path file = media / ("clip-" + std::to_string(k) + ".mp4");
    testing::write_file(file, "not read: the probe never ends");
    connections.push_back(std::make_unique<testing::HttpConnection>(server.port()));
    nlohmann::json body = {{"args", {{"path", file.string()}}}};
    ASSERT_TRUE(
        connections.back()->send(testing::request_text("POST", "/api/invoke/probe_video", headers, body.dump())));
  }
  // The probes share a few pool workers; strike once those are all in ffprobe (and the rest, if any, wait).
  constexpr int running_at_once = 4;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testing::count_lines(pids) < running_at_once && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_GE(testing::count_lines(pids), running_at_once);

  ::kill(server.pid(), SIGKILL);
  server.terminate();  // collects the killed server
  std::vector<int> started;
  {
    std::ifstream in(pids);
    for (int pid; in >> pid;) started.push_back(pid);
  }
  const auto left = testing::still_running(started);
  EXPECT_EQ(left, std::vector<int>{});
  for (int pid : left) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace trackweld
