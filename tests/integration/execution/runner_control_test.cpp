// The runner's control flow with a fake ffmpeg: failures, cancels, the registry and bad input.
#include <gtest/gtest.h>

#include "core/events.hpp"
#include "execution/runner.hpp"
#include "support/execution_harness.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using testing::ExecutionHarness;
using testing::FakeFfmpeg;
using testing::OperationSetup;
using Statuses = std::vector<std::pair<std::string, std::string>>;

class RunnerControl : public ::testing::Test {
 protected:
  OperationSetup op(const std::string& id, const std::string& output_name) {
    OperationSetup setup;
    setup.id = id;
    setup.video_path = (dir.path() / "video.mp4").string();
    setup.audio_path = (dir.path() / "audio.m4a").string();
    setup.output_path = (dir.path() / "out" / output_name).string();
    setup.effective_duration_sec = 2.0;
    setup.video_duration_sec = 2.0;
    return setup;
  }
  void expect_no_process_left() {
    for (int pid : fake.started_pids()) EXPECT_FALSE(testing::process_exists(pid)) << pid;
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  FakeFfmpeg fake{dir.path()};
};

TEST_F(RunnerControl, FailuresAreReportedAndTheRunGoesOn) {
  testing::write_file(dir.path() / "video.mp4", "v");
  testing::write_file(dir.path() / "audio.m4a", "a");
  testing::write_file(dir.path() / "a-file", "x");
  auto blocked = op("blocked", "ignored.mp4");
  blocked.output_path = (dir.path() / "a-file" / "sub" / "x.mp4").string();
  auto own_source = op("own-source", "ignored.mp4");
  own_source.output_path = (dir.path() / "out" / ".." / "video.mp4").string();  // the source, spelled otherwise

  auto relative = op("relative", "ignored.mp4");
  relative.output_path = "pipe:1";

  ExecutionHarness harness(fake.path());
  auto plan = testing::plan_json("plan-f",
                                 {op("ok-1", "one.mp4"), op("silent", "fail-silent.mp4"), op("noisy", "fail-noisy.mp4"),
                                  blocked, own_source, relative, op("ok-2", "two.mp4")});
  auto reply = harness.execute(plan);
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(reply), (nlohmann::ordered_json{{"executionId", "plan-f"}}));
  auto summary = harness.wait_for_completion("plan-f");
  EXPECT_EQ(summary["success"], 2);
  EXPECT_EQ(summary["failed"], 5);
  EXPECT_EQ(summary["cancelled"], 0);
  EXPECT_TRUE(summary["durationMs"].is_number_unsigned());

  std::map<std::string, std::string> errors;
  std::vector<std::string> order;
  for (const auto& event : harness.events_of("plan-f")) {
    if (event.name != "trackweld://operation-completed") continue;
    order.push_back(event.payload["operationId"]);
    if (event.payload["status"] == "failed") errors[event.payload["operationId"]] = event.payload["error"];
    else EXPECT_FALSE(event.payload.contains("error"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ok-1", "silent", "noisy", "blocked", "own-source", "relative", "ok-2"}));
  EXPECT_EQ(errors["silent"], "ffmpeg failed");
  EXPECT_EQ(errors["noisy"], "Conversion failed!");
  EXPECT_TRUE(errors["blocked"].starts_with("Cannot create output dir: ")) << errors["blocked"];
  EXPECT_EQ(errors["own-source"], "Output would overwrite a source file: " + own_source.output_path);
  EXPECT_EQ(errors["relative"], "Not an absolute path: pipe:1");
  EXPECT_EQ(testing::read_file(dir.path() / "video.mp4"), "v");  // the source is untouched
  EXPECT_EQ(fake.started_pids().size(), 4u);  // neither refused operation started ffmpeg
  expect_no_process_left();

  // Events of one started operation come in order: started, progress, completed.
  std::vector<std::string> names;
  for (const auto& event : harness.events_of("plan-f")) {
    if (event.payload.value("operationId", "") == "ok-1") names.push_back(event.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"trackweld://operation-started", "trackweld://operation-progress",
                                             "trackweld://operation-completed"}));
}

TEST_F(RunnerControl, CancelDuringAnOperationKillsItRemovesItsOutputAndCancelsTheRest) {
  ExecutionHarness harness(fake.path());
  auto plan =
      testing::plan_json("plan-c", {op("first", "one.mp4"), op("second", "slow.mp4"), op("third", "three.mp4")});
  harness.execute(plan);
  harness.wait_for_event("trackweld://operation-progress", "second");
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "out" / "slow.mp4"));

  auto reply = harness.cancel("plan-c");
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply));
  EXPECT_TRUE(std::get<nlohmann::ordered_json>(reply).is_null());
  auto summary = harness.wait_for_completion("plan-c");
  EXPECT_EQ(summary["success"], 1);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["cancelled"], 2);
  EXPECT_EQ(harness.completions("plan-c"),
            (Statuses{{"first", "success"}, {"second", "cancelled"}, {"third", "cancelled"}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "slow.mp4"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "one.mp4"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "three.mp4"));
  EXPECT_EQ(fake.started_pids().size(), 2u);
  expect_no_process_left();

  // The entry went with the cancel.
  auto again = harness.cancel("plan-c");
  ASSERT_TRUE(std::holds_alternative<AppError>(again));
  EXPECT_EQ(std::get<AppError>(again).to_json(),
            (nlohmann::ordered_json{{"kind", "ExecutionNotFound"}, {"message", "Execution plan-c not found"}}));
}

TEST_F(RunnerControl, ProgressEventsCarryTheParsedValues) {
  ExecutionHarness harness(fake.path());
  harness.execute(testing::plan_json("plan-p", {op("slow-op", "slow.mp4")}));
  harness.wait_for_event("trackweld://operation-progress", "slow-op");
  harness.cancel("plan-p");
  harness.wait_for_completion("plan-p");
  for (const auto& event : harness.events_of("plan-p")) {
    if (event.name == "trackweld://operation-progress") {
      EXPECT_EQ(event.payload, (nlohmann::json{{"executionId", "plan-p"},
                                               {"operationId", "slow-op"},
                                               {"percent", 0.25},
                                               {"currentTime", 0.5},
                                               {"speed", 2.0}}));
    }
    if (event.name == "trackweld://operation-started") {
      EXPECT_EQ(event.payload,
                (nlohmann::json{{"executionId", "plan-p"}, {"operationId", "slow-op"}, {"output", "slow.mp4"}}));
    }
  }
  expect_no_process_left();
}

TEST_F(RunnerControl, CancelBeforeTheFirstOperationStartsNothing) {
  EventBus bus;
  std::vector<std::string> statuses;
  nlohmann::ordered_json summary;
  bus.subscribe([&](const std::string& name, const nlohmann::ordered_json& payload) {
    if (name == "trackweld://operation-completed") statuses.push_back(payload["status"]);
    if (name == "trackweld://execution-completed") summary = payload["summary"];
  });
  auto plan = execution::decode_execution_plan(
      testing::plan_json("plan-0", {op("a", "a.mp4"), op("b", "b.mp4"), op("c", "c.mp4")}));
  auto cancel = std::make_shared<CancelSignal>();
  cancel->raise();
  execution::run_plan({"plan-0", plan.operations, fake.path(), cancel}, bus);
  EXPECT_EQ(statuses, (std::vector<std::string>{"cancelled", "cancelled", "cancelled"}));
  EXPECT_EQ(summary["success"], 0);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["cancelled"], 3);
  EXPECT_TRUE(fake.started_pids().empty());
}

TEST_F(RunnerControl, RegistryAndBadInput) {
  ExecutionHarness harness(fake.path());
  // Empty plan: refused after decoding, nothing registered.
  auto empty = harness.execute(testing::plan_json("plan-e", {}));
  ASSERT_TRUE(std::holds_alternative<AppError>(empty));
  EXPECT_EQ(std::get<AppError>(empty).to_json(),
            (nlohmann::ordered_json{{"kind", "Other"}, {"message", "plan has no operations"}}));
  EXPECT_TRUE(std::holds_alternative<AppError>(harness.cancel("plan-e")));
  // A plan that does not decode never reaches the command.
  auto broken = testing::plan_json("plan-b", {op("x", "x.mp4")});
  broken["operations"][0]["taskIndex"] = -1;
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(harness.execute(broken)));
  auto misplaced = harness.app.dispatcher().dispatch_and_wait("execute_plan", {{"plan", broken}});
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(misplaced));
  EXPECT_TRUE(std::holds_alternative<AppError>(harness.cancel("plan-b")));
  EXPECT_TRUE(fake.started_pids().empty());

  // Finished: the first cancel succeeds and does nothing, the second fails.
  harness.execute(testing::plan_json("plan-d", {op("d", "d.mp4")}));
  harness.wait_for_completion("plan-d");
  EXPECT_TRUE(std::holds_alternative<nlohmann::ordered_json>(harness.cancel("plan-d")));
  EXPECT_TRUE(std::holds_alternative<AppError>(harness.cancel("plan-d")));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "d.mp4"));

  // An id reused while its run goes on: the newer run takes the entry, the older runs on uncancellable.
  harness.execute(testing::plan_json("plan-r", {op("r1", "slow-1.mp4")}));
  harness.wait_for_event("trackweld://operation-progress", "r1");
  harness.execute(testing::plan_json("plan-r", {op("r2", "slow-2.mp4")}));
  harness.wait_for_event("trackweld://operation-progress", "r2");
  EXPECT_TRUE(std::holds_alternative<nlohmann::ordered_json>(harness.cancel("plan-r")));
  harness.wait_for_event("trackweld://operation-completed", "r2");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "slow-2.mp4"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "slow-1.mp4"));  // still running
  // Shutdown still stops the older run (and so the test does not wait for its ffmpeg).
  harness.app.shutdown();
  EXPECT_EQ(harness.completions("plan-r"), (Statuses{{"r2", "cancelled"}, {"r1", "cancelled"}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "slow-1.mp4"));
  expect_no_process_left();
}

}  // namespace
}  // namespace trackweld
