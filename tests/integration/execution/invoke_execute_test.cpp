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
                             {path_variable(), "TRACKWELD_LOG=info"});
  EXPECT_EQ(run.exit_code, 1) << run.stderr_text;  // one operation failed
  EXPECT_EQ(run.stdout_text, "{\"executionId\":\"plan-i\"}\n");
  EXPECT_NE(
      run.stderr_text.find(
          R"({"event":"trackweld://execution-completed","payload":{"executionId":"plan-i","summary":{"success":1,"failed":1,"cancelled":0,"skipped":0,"durationMs":)"),
      std::string::npos)
      << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("execution plan-i finished — success=1 failed=1 cancelled=0 skipped=0 in "),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "a.mp4"));
}

// The exit code says whether the run did what was asked: 0 only when no operation failed or was cancelled.
TEST_F(InvokeExecute, ExitsOneWhenAnOperationFailed) {
  struct Case {
    std::vector<std::string> outputs;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {{"a.mp4", "b.mp4"}, 0},
      {{"fail-silent-1.mp4", "fail-noisy-2.mp4", "fail-silent-3.mp4"}, 1},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::vector<testing::OperationSetup> ops;
    for (const auto& output : cases[k].outputs) ops.push_back(op("op-" + output, output));
    const std::string id = "plan-e" + std::to_string(k);
    auto run = testing::run_trackweld({"invoke", "execute_plan",
                                       testing::execute_plan_arguments(testing::plan_json(id, ops)).dump()},
                                      {path_variable()});
    EXPECT_EQ(run.exit_code, cases[k].exit_code) << id << "\n" << run.stderr_text;
    EXPECT_EQ(run.stdout_text, "{\"executionId\":\"" + id + "\"}\n");
  }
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

// One at a time and three at once: SIGTERM stops every running ffmpeg and removes each partial output.
TEST_F(InvokeExecute, TerminationKillsFfmpegAndRemovesThePartialOutput) {
  for (int at_once : {1, 3}) {
    SCOPED_TRACE(std::to_string(at_once) + " at once");
    const std::string id = "plan-t" + std::to_string(at_once);
    std::vector<testing::OperationSetup> ops;
    for (int k = 0; k < at_once; ++k)
      ops.push_back(op("slow-" + std::to_string(k), id + "-slow-" + std::to_string(k) + ".mp4"));
    ops.push_back(op("next", id + "-next.mp4"));
    auto plan = testing::plan_json(id, ops);
    if (at_once > 1) plan["simultaneousOperations"] = at_once;
    const std::size_t started_before = fake.started_pids().size();
    os::SpawnOptions options;
    options.program = TRACKWELD_EXECUTABLE;
    options.args = {"invoke", "execute_plan", testing::execute_plan_arguments(plan).dump(), "--events"};
    options.extra_env = {path_variable()};
    auto spawned = os::ChildProcess::spawn(options);
    ASSERT_TRUE(std::holds_alternative<os::ChildProcess>(spawned));
    auto& child = std::get<os::ChildProcess>(spawned);
    child.close_stdout();

    // Read the event lines until every slow operation reports progress, then ask the program to stop.
    std::string text;
    bool signalled = false;
    char buffer[4096];
    auto progress_lines = [&] {
      int count = 0;
      for (auto at = text.find("trackweld://operation-progress"); at != std::string::npos;
           at = text.find("trackweld://operation-progress", at + 1)) {
        ++count;
      }
      return count;
    };
    while (true) {
      pollfd fd{child.stderr_fd(), POLLIN, 0};
      if (::poll(&fd, 1, 120'000) <= 0) break;  // bounded: a hang fails below instead of stalling the suite
      ssize_t n = ::read(child.stderr_fd(), buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (!signalled && progress_lines() == at_once) {
        ::kill(child.pid(), SIGTERM);
        signalled = true;
      }
    }
    auto status = child.wait();
    ASSERT_TRUE(signalled) << text;
    EXPECT_EQ(os::exit_code_text(status), "Some(143)") << text;
    EXPECT_NE(text.find(R"("summary":{"success":0,"failed":0,"cancelled":)" + std::to_string(at_once + 1)),
              std::string::npos)
        << text;
    for (int k = 0; k < at_once; ++k) {
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / (id + "-slow-" + std::to_string(k) + ".mp4")));
    }
    const auto pids = fake.started_pids();
    ASSERT_EQ(pids.size() - started_before, static_cast<std::size_t>(at_once));
    for (int pid : pids) EXPECT_FALSE(testing::process_exists(pid)) << pid;
  }
}

}  // namespace
}  // namespace trackweld
