// execute_plan from a terminal: `trackweld invoke execute_plan "$(cat plan.json)" --events`.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "os/process.hpp"
#include "support/execution_harness.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

class InvokeExecute : public ::testing::Test {
 protected:
  testing::OperationSetup op(const std::string& id, const std::string& output_name) {
    testing::OperationSetup setup;
    setup.id = id;
    setup.video_path = (dir.path() / "video.mp4").string();
    setup.audio_path = (dir.path() / "audio.m4a").string();
    setup.output_path = (dir.path() / "out" / output_name).string();
    return setup;
  }
  // The fake is found as the system's ffmpeg on the search path.
  std::string path_variable() const { return "PATH=" + dir.path().string() + ":/usr/bin:/bin"; }

  testing::IsolatedHome home;
  testing::TempDir dir;
  testing::FakeFfmpeg fake{dir.path()};
};

TEST_F(InvokeExecute, WaitsForTheEndAndPrintsTheEvents) {
  auto plan = testing::plan_json("plan-i", {op("a", "a.mp4"), op("b", "fail-silent.mp4")});
  auto run =
      testing::run_trackweld({"invoke", "execute_plan", testing::execute_plan_arguments(plan).dump(), "--events"},
                             {path_variable()});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.stdout_text, "{\"executionId\":\"plan-i\"}\n");
  EXPECT_NE(
      run.stderr_text.find(
          R"({"event":"trackweld://execution-completed","payload":{"executionId":"plan-i","summary":{"success":1,"failed":1,"cancelled":0,"durationMs":)"),
      std::string::npos)
      << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("execution plan-i finished — success=1 failed=1 cancelled=0 in "), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "a.mp4"));
}

TEST_F(InvokeExecute, ARefusedPlanRunsNothing) {
  auto plan = testing::plan_json("plan-x", {op("a", "a.mp4")});
  plan.erase("warnings");
  auto run = testing::run_trackweld({"invoke", "execute_plan", testing::execute_plan_arguments(plan).dump()},
                                    {path_variable()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.stderr_text.find("missing field `warnings`"), std::string::npos) << run.stderr_text;
  EXPECT_TRUE(fake.started_pids().empty());
}

TEST_F(InvokeExecute, TerminationKillsFfmpegAndRemovesThePartialOutput) {
  auto plan = testing::plan_json("plan-t", {op("slow", "slow.mp4"), op("next", "next.mp4")});
  os::SpawnOptions options;
  options.program = TRACKWELD_EXECUTABLE;
  options.args = {"invoke", "execute_plan", testing::execute_plan_arguments(plan).dump(), "--events"};
  options.extra_env = {path_variable()};
  auto spawned = os::ChildProcess::spawn(options);
  ASSERT_TRUE(std::holds_alternative<os::ChildProcess>(spawned));
  auto& child = std::get<os::ChildProcess>(spawned);
  child.close_stdout();

  // Read the event lines until the slow operation reports progress, then ask the program to stop.
  std::string text;
  bool signalled = false;
  char buffer[4096];
  while (true) {
    pollfd fd{child.stderr_fd(), POLLIN, 0};
    if (::poll(&fd, 1, 120'000) <= 0) break;  // bounded: a hang fails below instead of stalling the suite
    ssize_t n = ::read(child.stderr_fd(), buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (!signalled && text.find("trackweld://operation-progress") != std::string::npos) {
      ::kill(child.pid(), SIGTERM);
      signalled = true;
    }
  }
  auto status = child.wait();
  ASSERT_TRUE(signalled) << text;
  EXPECT_EQ(os::exit_code_text(status), "Some(143)") << text;
  EXPECT_NE(text.find(R"("summary":{"success":0,"failed":0,"cancelled":2)"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "slow.mp4"));
  ASSERT_EQ(fake.started_pids().size(), 1u);
  EXPECT_FALSE(testing::process_exists(fake.started_pids()[0]));
}

}  // namespace
}  // namespace trackweld
