// The real `trackweld serve` with an ffprobe that never finishes a probe (a stand-in for a tool stuck on a slow or
// hung disk): however many probes hang, the other commands are answered, and SIGTERM ends the server and every
// ffprobe at once.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "integration/serve/http_client.hpp"
#include "integration/serve/serve_process.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld {
namespace {

using testing::HttpConnection;
using testing::request_text;
using testing::ServeProcess;

class ServeStuckProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_fake_tool(tools / "ffprobe", "ffprobe version stuck\\n", 0, std::nullopt,
                             "echo $$ >> '" + pids.string() + "'\nexec /bin/sleep 1000");
    for (int i = 0; i < 8; ++i) testing::write_file(media / ("clip-" + std::to_string(i) + ".mp4"), "");
    server.emplace();
  }

  testing::HeaderList headers() const {
    return {{"Host", "127.0.0.1:" + std::to_string(server->port())}, {"X-TrackWeld-Token", server->token()}};
  }
  // Sends a probe of each clip, each on its own connection, without waiting for the replies, and waits (bounded)
  // until at least half of them hang in ffprobe.
  std::vector<std::unique_ptr<HttpConnection>> start_stuck_probes() {
    std::vector<std::unique_ptr<HttpConnection>> probes;
    for (int i = 0; i < 8; ++i) {
      auto connection = std::make_unique<HttpConnection>(server->port());
      const nlohmann::json body = {{"args", {{"path", (media / ("clip-" + std::to_string(i) + ".mp4")).string()}}}};
      EXPECT_TRUE(connection->send(request_text("POST", "/api/invoke/probe_video", headers(), body.dump())));
      probes.push_back(std::move(connection));
    }
    for (int i = 0; i < 200 && started().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(started().size(), 4u);
    return probes;
  }
  // The pids of the ffprobe runs started so far.
  std::vector<pid_t> started() const {
    std::vector<pid_t> list;
    std::istringstream lines(std::filesystem::exists(pids) ? testing::read_file(pids) : "");
    for (pid_t pid = 0; lines >> pid;) list.push_back(pid);
    return list;
  }

  testing::IsolatedHome home;
  testing::TempDir tools, media;
  std::filesystem::path pids = tools / "pids.txt";
  testing::ScopedEnv path{"PATH", tools.path().string() + ":/usr/bin:/bin"};
  std::optional<ServeProcess> server;
};

TEST_F(ServeStuckProbes, OtherCommandsAreAnsweredWhileEightProbesHang) {
  ASSERT_TRUE(server->is_serving()) << server->address_line();
  auto probes = start_stuck_probes();
  for (int round = 0; round < 3; ++round) {
    HttpConnection connection(server->port(), std::chrono::seconds(10));
    ASSERT_TRUE(connection.send(request_text("POST", "/api/invoke/get_platform_info", headers(), "{}")));
    auto reply = connection.read_reply();
    ASSERT_EQ(reply.status, 200) << "get_platform_info waited behind the stuck probes";
    EXPECT_NE(reply.body.find("\"cores\""), std::string::npos) << reply.body;
  }
}

TEST_F(ServeStuckProbes, SigtermEndsTheServerAndItsStuckProbesAtOnce) {
  ASSERT_TRUE(server->is_serving()) << server->address_line();
  auto probes = start_stuck_probes();
  auto status = server->terminate(std::chrono::seconds(5));
  ASSERT_TRUE(status.has_value()) << "serve did not end within 5 s of SIGTERM";
  EXPECT_TRUE(os::exited_cleanly(*status));
  for (pid_t pid : started()) {
    EXPECT_TRUE(::kill(pid, 0) == -1 && errno == ESRCH) << "ffprobe " << pid << " outlived the server";
  }
}

TEST_F(ServeStuckProbes, APipeIsRefusedWithoutStartingFfprobe) {
  ASSERT_TRUE(server->is_serving()) << server->address_line();
  const auto fifo = media / "f.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  HttpConnection connection(server->port(), std::chrono::seconds(10));
  const nlohmann::json body = {{"args", {{"path", fifo.string()}}}};
  ASSERT_TRUE(connection.send(request_text("POST", "/api/invoke/probe_audio", headers(), body.dump())));
  auto reply = connection.read_reply();
  ASSERT_NE(reply.status, 0) << "no reply";
  EXPECT_NE(reply.body.find("is not a file that can be probed: it is a named pipe (FIFO)"), std::string::npos)
      << reply.body;
  EXPECT_TRUE(started().empty());
}

}  // namespace
}  // namespace trackweld
