// The runner's control flow with a fake ffmpeg: failures, cancels, the registry and bad input.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <future>
#include <map>
#include <optional>

#include "core/events.hpp"
#include "execution/runner.hpp"
#include "support/dispatch_wait.hpp"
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
  relative.output_path = "out/x.mp4";

  ExecutionHarness harness(fake.path());
  auto plan = testing::plan_json("plan-f", {op("ok-1", "one.mp4"), op("silent", "fail-silent.mp4"),
                                            op("noisy", "fail-noisy.mp4"), op("no-space", "no-space.mp4"), blocked,
                                            own_source, relative, op("ok-2", "two.mp4")});
  auto reply = harness.execute(plan);
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(reply), (nlohmann::ordered_json{{"executionId", "plan-f"}}));
  auto summary = harness.wait_for_completion("plan-f");
  EXPECT_EQ(summary["success"], 2);
  EXPECT_EQ(summary["failed"], 6);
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
  EXPECT_EQ(order, (std::vector<std::string>{"ok-1", "silent", "noisy", "no-space", "blocked", "own-source", "relative",
                                             "ok-2"}));
  EXPECT_EQ(errors["silent"], "ffmpeg failed");
  EXPECT_EQ(errors["noisy"], "Conversion failed!");
  // ffmpeg exits 0 when the disk fills as it finishes the file; its own words say the file is cut short.
  EXPECT_EQ(errors["no-space"],
            "Error writing trailer of " + (dir.path() / "out" / "no-space.mp4").string() + ": No space left on device");
  EXPECT_TRUE(errors["blocked"].starts_with("Cannot create output dir: ")) << errors["blocked"];
  EXPECT_EQ(errors["own-source"], "Output would overwrite a source file: " + own_source.output_path);
  EXPECT_EQ(errors["relative"], "Not an absolute path: out/x.mp4");
  EXPECT_EQ(testing::read_file(dir.path() / "video.mp4"), "v");  // the source is untouched
  EXPECT_EQ(fake.started_pids().size(), 5u);  // no refused operation started ffmpeg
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
  // While ffmpeg writes, the partial file is under a hidden temporary name beside the output, never under its name.
  const auto partial = testing::temporary_output_of(dir.path() / "out", "slow");
  ASSERT_FALSE(partial.empty());
  EXPECT_EQ(partial.extension(), ".mp4") << "the same muxer as the output's name would pick";
  EXPECT_EQ(testing::read_file(partial), "partial");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "slow.mp4"));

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
  EXPECT_TRUE(testing::temporary_outputs_in(dir.path() / "out").empty());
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
  auto misplaced = testing::run_request(harness.app.dispatcher(), "execute_plan", {{"plan", broken}});
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(misplaced));
  EXPECT_TRUE(std::holds_alternative<AppError>(harness.cancel("plan-b")));
  EXPECT_TRUE(fake.started_pids().empty());

  // Finished: the run left the registry (with its cancel signal) before it said so, so a cancel finds nothing.
  harness.execute(testing::plan_json("plan-d", {op("d", "d.mp4")}));
  harness.wait_for_completion("plan-d");
  auto late = harness.cancel("plan-d");
  ASSERT_TRUE(std::holds_alternative<AppError>(late));
  EXPECT_EQ(std::get<AppError>(late).kind(), ErrorKind::ExecutionNotFound);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "d.mp4"));
  EXPECT_TRUE(harness.app.state().executions.get().empty());

  // An id reused while its run goes on is refused, starting nothing: the run under it stays the one a cancel stops.
  harness.execute(testing::plan_json("plan-r", {op("r1", "slow-1.mp4")}));
  harness.wait_for_event("trackweld://operation-progress", "r1");
  const auto started = fake.started_pids().size();
  auto again = harness.execute(testing::plan_json("plan-r", {op("r2", "slow-2.mp4")}));
  ASSERT_TRUE(std::holds_alternative<AppError>(again));
  EXPECT_EQ(std::get<AppError>(again).to_json(),
            (nlohmann::ordered_json{{"kind", "Other"}, {"message", "a plan with this id is already running: plan-r"}}));
  EXPECT_TRUE(std::holds_alternative<nlohmann::ordered_json>(harness.cancel("plan-r")));
  harness.wait_for_completion("plan-r");
  EXPECT_EQ(harness.completions("plan-r"), (Statuses{{"r1", "cancelled"}}));
  EXPECT_EQ(fake.started_pids().size(), started);
  EXPECT_TRUE(testing::temporary_outputs_in(dir.path() / "out").empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "slow-1.mp4"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "slow-2.mp4"));
  expect_no_process_left();
  // Once it has ended, the id is free again.
  harness.execute(testing::plan_json("plan-r", {op("r3", "d3.mp4")}));
  harness.wait_for_event("trackweld://operation-completed", "r3");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "d3.mp4"));
}

// A cancel deletes what this run wrote, and nothing else: a file that was already at the output's name (an
// earlier good output) stays as it was, whether or not ffmpeg had begun to write.
TEST_F(RunnerControl, CancelRemovesOnlyAnOutputThisRunWrote) {
  struct Case {
    const char* name;
    const char* output;  // the fake's behaviour follows the name
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const std::string earlier = "an earlier good output";
  const Case cases[] = {
      {"earlier output, not opened yet", "hold.mp4", earlier, earlier},
      {"earlier output, new one written in part", "slow-over.mp4", earlier, earlier},
      {"nothing before, partial output", "slow-new.mp4", std::nullopt, std::nullopt},
  };
  ExecutionHarness harness(fake.path());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto output = dir.path() / "out" / c.output;
    if (c.before) testing::write_file(output, *c.before);
    const std::string id = "plan-x" + std::to_string(++n);
    harness.execute(testing::plan_json(id, {op(id + "-op", c.output)}));
    harness.wait_for_event("trackweld://operation-progress", id + "-op");
    harness.cancel(id);
    harness.wait_for_completion(id);
    EXPECT_EQ(harness.completions(id), (Statuses{{id + "-op", "cancelled"}}));
    if (c.after) {
      ASSERT_TRUE(std::filesystem::exists(output));
      EXPECT_EQ(testing::read_file(output), *c.after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_TRUE(testing::temporary_outputs_in(dir.path() / "out").empty());
  }
  expect_no_process_left();
}

// An ffmpeg that cannot be started fails its operation with the system's reason, and the run goes on.
TEST_F(RunnerControl, AnFfmpegThatCannotStartFailsItsOperationAndTheRunGoesOn) {
  namespace fs = std::filesystem;
  fs::permissions(fake.path(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  EventBus bus;
  std::vector<std::pair<std::string, std::string>> completions;
  nlohmann::ordered_json summary;
  bus.subscribe([&](const std::string& name, const nlohmann::ordered_json& payload) {
    if (name == "trackweld://operation-completed") {
      completions.emplace_back(payload["operationId"], payload.value("error", payload["status"].get<std::string>()));
      // Events come on the runner's thread, before the next operation starts: the next one finds it runnable.
      fs::permissions(fake.path(), fs::perms(0755));
    }
    if (name == "trackweld://execution-completed") summary = payload["summary"];
  });
  auto plan = execution::decode_execution_plan(testing::plan_json("plan-s", {op("a", "a.mp4"), op("b", "b.mp4")}));
  execution::run_plan({"plan-s", plan.operations, fake.path(), std::make_shared<CancelSignal>()}, bus);
  EXPECT_EQ(completions, (Statuses{{"a", "Failed to spawn ffmpeg: Permission denied"}, {"b", "success"}}));
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["success"], 1);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "a.mp4"));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "b.mp4"));
}

// A failed operation says how its ffmpeg ran and what it said last, within bounds: the user copies them into a
// report. Succeeded operations carry neither.
TEST_F(RunnerControl, AFailedOperationCarriesItsCommandAndTheLastLinesFfmpegSaid) {
  testing::write_file(dir.path() / "video.mp4", "v");
  testing::write_file(dir.path() / "audio.m4a", "a");
  // Twenty tracks with 4,000-byte names: more than the event keeps of a command.
  nlohmann::json wide = testing::operation_json(op("wide", "fail-silent-wide.mkv"));
  std::vector<testing::TrackSetup> tracks;
  for (int k = 0; k < 20; ++k) {
    tracks.push_back({(dir.path() / (std::string(4000, char('a' + k)) + ".wav")).string(), "und"});
  }
  testing::add_audio_tracks(wide, tracks);
  nlohmann::json plan = testing::plan_json("plan-r", {op("chatty", "fail-chatty.mp4"), op("ok", "ok.mp4")});
  wide["operationIndexInPlan"] = 2;
  plan["operations"].push_back(wide);
  auto decoded = execution::decode_execution_plan(plan);

  EventBus bus;
  std::map<std::string, nlohmann::ordered_json> completed;
  bus.subscribe([&](const std::string& name, const nlohmann::ordered_json& payload) {
    if (name == "trackweld://operation-completed") completed[payload["operationId"]] = payload;
  });
  execution::run_plan({"plan-r", decoded.operations, fake.path(), std::make_shared<CancelSignal>()}, bus);

  const auto& chatty = completed.at("chatty");
  const auto& args = chatty.at("ffmpegArgs");
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args.front(), fake.path().string());
  EXPECT_NE(std::find(args.begin(), args.end(), (dir.path() / "video.mp4").string()), args.end());
  // The temporary name ffmpeg wrote, as it ran.
  EXPECT_TRUE(std::filesystem::path(args.back().get<std::string>()).filename().string().starts_with(".fail-chatty."))
      << args.back();
  std::vector<std::string> said = chatty.at("diagnostics");
  ASSERT_EQ(said.size(), 21u);
  EXPECT_EQ(said.front(), "… 230 earlier lines not shown");
  EXPECT_EQ(said[1], "line 231");
  EXPECT_EQ(said.back(), "line 250");

  // A success carries its command too (the delivery report lists each operation's), but nothing ffmpeg said.
  ASSERT_TRUE(completed.at("ok").contains("ffmpegArgs"));
  EXPECT_FALSE(completed.at("ok").at("ffmpegArgs").empty());
  EXPECT_FALSE(completed.at("ok").contains("diagnostics"));

  const auto& wide_args = completed.at("wide").at("ffmpegArgs");
  std::size_t bytes = 0;
  for (const auto& arg : wide_args) bytes += arg.get<std::string>().size();
  EXPECT_LE(bytes, 64u * 1024 + 100);
  EXPECT_TRUE(wide_args.back().get<std::string>().ends_with("more arguments not shown")) << wide_args.back();
  EXPECT_EQ(completed.at("wide").at("diagnostics"), nlohmann::ordered_json::array());
}

// ffmpeg has ended, but something it started still holds its diagnostic stream open: the runner waits for the
// last diagnostics only until a cancel, which then keeps the finished output and cancels the rest.
TEST_F(RunnerControl, ACancelEndsTheWaitForADiagnosticStreamSomethingElseHoldsOpen) {
  auto cancel = std::make_shared<CancelSignal>();
  EventBus bus;
  Statuses completions;
  bool completed = false;
  bus.subscribe([&](const std::string& name, const nlohmann::ordered_json& payload) {
    // The fake's one progress block ends without a newline, so its event comes with the end of the progress
    // stream: the runner goes on to wait for the diagnostics right after this.
    if (name == "trackweld://operation-progress") cancel->raise();
    if (name == "trackweld://operation-completed") completions.emplace_back(payload["operationId"], payload["status"]);
    if (name == "trackweld://execution-completed") completed = true;
  });
  auto plan = execution::decode_execution_plan(
      testing::plan_json("plan-l", {op("first", "lingering.mp4"), op("second", "two.mp4")}));
  auto run = std::async(std::launch::async,
                        [&] { execution::run_plan({"plan-l", plan.operations, fake.path(), cancel}, bus); });
  const bool ended = run.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the run still waits for the diagnostic stream after the cancel";
  // The sleep the fake left behind (its pid follows the fake's own); gone, it also frees a run that hangs.
  auto pids = fake.started_pids();
  if (pids.size() == 2) ::kill(pids[1], SIGKILL);
  run.get();
  EXPECT_TRUE(completed);
  EXPECT_EQ(completions, (Statuses{{"first", "success"}, {"second", "cancelled"}}));
  EXPECT_EQ(testing::read_file(dir.path() / "out" / "lingering.mp4"), "done");
  EXPECT_EQ(pids.size(), 2u) << "the fake and the process it left behind";
}

}  // namespace
}  // namespace trackweld
