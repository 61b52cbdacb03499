// A long-running `trackweld serve` that runs one plan after another: every run gives back what it held when
// it ends, so a server limited to a few descriptors keeps running plans and its count of open descriptors
// stays where it was.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "integration/serve/http_client.hpp"
#include "integration/serve/serve_process.hpp"
#include "support/execution_harness.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpConnection;
using testing::request_text;

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

TEST(ServeRuns, RunAfterRunUnderALowDescriptorLimitAllSucceedAndHoldNoDescriptor) {
  testing::IsolatedHome home;
  testing::TempDir tools, media;
  testing::FakeFfmpeg fake{tools.path()};
  testing::ScopedEnv path{"PATH", tools.path().string() + ":/usr/bin:/bin"};
  testing::write_file(media / "video.mp4", "v");
  testing::write_file(media / "audio.m4a", "a");

  testing::ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();
  const testing::HeaderList headers = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                       {"X-TrackWeld-Token", server.token()}};
  // About fifty more than the server holds when idle: a descriptor kept per run runs out well before the end.
  constexpr rlim_t limit = 64;
  constexpr int runs = 120;
  const rlimit low{limit, limit};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

  HttpConnection events(server.port());
  ASSERT_TRUE(events.send(request_text("GET", "/api/events", headers)));
  ASSERT_TRUE(events.read_until(": connected\n\n").has_value());

  // One one-operation plan, start to execution-completed; returns that event's payload.
  auto run = [&](int k) -> json {
    testing::OperationSetup op;
    op.id = "op-" + std::to_string(k);
    op.video_path = (media / "video.mp4").string();
    op.audio_path = (media / "audio.m4a").string();
    op.output_path = (media / "out" / ("run-" + std::to_string(k) + ".mp4")).string();
    const std::string id = "run-" + std::to_string(k);
    auto reply = testing::exchange(server.port(),
                                   request_text("POST", "/api/invoke/execute_plan", headers,
                                                testing::execute_plan_arguments(testing::plan_json(id, {op})).dump()));
    if (reply.status != 200) return {{"reply", reply.status}, {"body", reply.body}};
    if (!events.read_until("event: trackweld://execution-completed\n")) return {{"events", "ended"}};
    auto data = events.read_until("\n\n");
    if (!data || !data->starts_with("data: ")) return {{"events", data.value_or("ended")}};
    return json::parse(data->substr(6));
  };

  // The first run settles what the server keeps for good (the tool check, the log file, the pool).
  json first = run(0);
  ASSERT_EQ(first["summary"]["success"], 1) << first;
  const std::size_t before = open_descriptors(server.pid());
  for (int k = 1; k <= runs; ++k) {
    json completed = run(k);
    ASSERT_EQ(completed.value("executionId", ""), "run-" + std::to_string(k)) << completed;
    ASSERT_EQ(completed["summary"]["success"], 1) << "run " << k << ": " << completed;
    ASSERT_TRUE(fs::exists(media / "out" / ("run-" + std::to_string(k) + ".mp4"))) << k;
  }

  // A connection or a run's last pieces may still be closing: wait (bounded) for the count to come back.
  std::size_t after = open_descriptors(server.pid());
  for (int i = 0; i < 300 && after > before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = open_descriptors(server.pid());
  }
  EXPECT_LE(after, before) << "open descriptors of the server after " << runs << " more runs";
  std::printf(
      "[serve runs] %d one-operation runs under a %d-descriptor limit; open descriptors %zu before, %zu after\n",
      runs + 1, static_cast<int>(limit), before, after);
}

}  // namespace
}  // namespace trackweld
