// Several operations at once ("simultaneousOperations"): real ffmpeg runs side by side, interleaved events,
// a failure among successes, a cancel and a shutdown with three running, one output path never written
// by two at once.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "integration/faults/fault_support.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/runner_sources.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ExecutionHarness;
using testing::OperationSetup;

constexpr const char* started_event = "trackweld://operation-started";
constexpr const char* progress_event = "trackweld://operation-progress";
constexpr const char* completed_event = "trackweld://operation-completed";

json at_once(json plan, int simultaneous) {
  plan["simultaneousOperations"] = simultaneous;
  return plan;
}

// What the events of one run say, checked for the promises that hold however they interleave: each
// operation started at most once and before its progress, completed exactly once and last, operations
// started in plan order, never more running than allowed. Returns the most that ran at once.
struct EventCheck {
  std::size_t most_running = 0;
  std::vector<std::string> started;  // in event order
  std::map<std::string, json> completed;
};

// `none_waits`: no operation waits for another's paths, so those that started are the plan's first ones.
EventCheck check_events(const std::vector<testing::RecordedEvent>& events, const std::vector<std::string>& plan_order,
                        std::size_t allowed, bool none_waits = true) {
  EventCheck check;
  std::set<std::string> running;
  bool execution_completed = false;
  for (const auto& event : events) {
    EXPECT_FALSE(execution_completed) << event.name << " after execution-completed";
    if (event.name == "trackweld://execution-completed") {
      execution_completed = true;
      EXPECT_TRUE(running.empty()) << running.size() << " still running at the end";
      continue;
    }
    const std::string op = event.payload["operationId"];
    EXPECT_FALSE(check.completed.contains(op)) << event.name << " of " << op << " after its completion";
    if (event.name == started_event) {
      EXPECT_TRUE(running.insert(op).second) << op << " started twice";
      check.started.push_back(op);
      check.most_running = std::max(check.most_running, running.size());
    } else if (event.name == progress_event) {
      EXPECT_TRUE(running.contains(op)) << op << ": progress while not running";
    } else if (event.name == completed_event) {
      running.erase(op);
      check.completed[op] = event.payload;
    }
  }
  EXPECT_TRUE(execution_completed);
  EXPECT_LE(check.most_running, allowed);
  EXPECT_EQ(check.completed.size(), plan_order.size()) << "one completed event per operation";
  // Operations are taken in plan order: those that started are the plan's first ones (their started events
  // may come in another order, as their ffmpeg runs begin side by side).
  std::set<std::string> started(check.started.begin(), check.started.end());
  std::set<std::string> first_ones(plan_order.begin(),
                                   plan_order.begin() + std::min(started.size(), plan_order.size()));
  if (none_waits) {
    EXPECT_EQ(started, first_ones);
  }
  return check;
}

std::size_t position(const std::vector<testing::RecordedEvent>& events, const std::string& name,
                     const std::string& op) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == name && events[i].payload.value("operationId", "") == op) return i;
  }
  ADD_FAILURE() << "no " << name << " of " << op;
  return events.size();
}

class RunnerParallel : public testing::RunnerSources<> {
 protected:
  OperationSetup real(const std::string& id, const fs::path& output, const fs::path& audio = {}) const {
    OperationSetup setup;
    setup.id = id;
    setup.video_path = (*media_ / "video.mp4").string();
    setup.audio_path = (audio.empty() ? *media_ / "audio.m4a" : audio).string();
    setup.output_path = output.string();
    setup.effective_duration_sec = 2.0;
    setup.video_duration_sec = 2.0;
    return setup;
  }
  // For the fake ffmpeg: sources that are never read.
  OperationSetup fake_op(const std::string& id, const std::string& output_name) const {
    OperationSetup setup = real(id, out / output_name);
    setup.video_path = (sources.path() / "video.mp4").string();
    setup.audio_path = (sources.path() / "audio.m4a").string();
    return setup;
  }
  void expect_no_ffmpeg_left(const std::vector<int>& pids) {
    auto children = testing::children_of(::getpid());
    EXPECT_TRUE(children.empty()) << testing::describe(children);
    for (int pid : pids) EXPECT_FALSE(testing::process_exists(pid)) << pid;
  }

  testing::IsolatedHome home;
  testing::TempDir tools, sources, out_root;
  fs::path out = out_root.path() / "out";
};

// Real ffmpeg, each run paced to about half a second, three at once: seven operations, one of which fails
// (its audio is missing); the others succeed, are checked and come out whole.
TEST_F(RunnerParallel, ThreeAtOnceReportEveryOperationAndAFailureStopsNoOther) {
  ExecutionHarness harness(testing::write_paced_ffmpeg(tools.path(), 4.0));
  std::vector<OperationSetup> ops;
  std::vector<std::string> order;
  for (int k = 0; k < 7; ++k) {
    const std::string id = "op-" + std::to_string(k);
    ops.push_back(k == 2 ? real(id, out / (id + ".mp4"), sources.path() / "missing.m4a")
                         : real(id, out / (id + ".mp4")));
    order.push_back(id);
  }
  harness.execute(at_once(testing::plan_json("plan-3", ops), 3));
  auto summary = harness.wait_for_completion("plan-3");
  EXPECT_EQ(summary["success"], 6);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["cancelled"], 0);

  auto check = check_events(harness.events_of("plan-3"), order, 3);
  EXPECT_EQ(check.most_running, 3u) << "the operations did not run side by side";
  for (const auto& id : order) {
    const json& completed = check.completed[id];
    if (id == "op-2") {
      EXPECT_EQ(completed["status"], "failed");
      EXPECT_NE(completed["error"].get<std::string>().find("No such file or directory"), std::string::npos)
          << completed;
      continue;
    }
    EXPECT_EQ(completed["status"], "success") << completed;
    EXPECT_EQ(completed["check"]["status"], "passed") << completed;
    EXPECT_NEAR(std::stod(testing::probe_report(out / (id + ".mp4"))["format"]["duration"].get<std::string>()), 2.0,
                0.1);
  }
  expect_no_ffmpeg_left(testing::recorded_pids(tools.path()));
}

// A cancel while three run kills all three and removes what each wrote; a file that was at an output's
// name before stays as it was, its operation running or not.
TEST_F(RunnerParallel, ACancelWithThreeRunningStopsEachAndRemovesOnlyWhatThisRunWrote) {
  testing::write_file(sources.path() / "video.mp4", "v");
  testing::write_file(sources.path() / "audio.m4a", "a");
  fs::create_directories(out);
  const std::string earlier = "an earlier good output";
  for (const char* name : {"slow-over.mp4", "hold.mp4", "four.mp4"}) testing::write_file(out / name, earlier);
  testing::write_file(out / "notes.txt", "the user's own file\n");
  testing::FakeFfmpeg fake(tools.path());
  ExecutionHarness harness(fake.path());
  const std::vector<std::string> order = {"partial", "over", "hold", "four", "five"};
  auto plan = testing::plan_json("plan-c3", {fake_op("partial", "slow-new.mp4"), fake_op("over", "slow-over.mp4"),
                                             fake_op("hold", "hold.mp4"), fake_op("four", "four.mp4"),
                                             fake_op("five", "five.mp4")});
  harness.execute(at_once(plan, 3));
  for (const char* id : {"partial", "over", "hold"}) harness.wait_for_event(progress_event, id);
  const auto pids = fake.started_pids();
  ASSERT_EQ(pids.size(), 3u);
  for (int pid : pids) EXPECT_TRUE(testing::process_exists(pid)) << pid;

  harness.cancel("plan-c3");
  auto summary = harness.wait_for_completion("plan-c3");
  EXPECT_EQ(summary["cancelled"], 5);
  auto check = check_events(harness.events_of("plan-c3"), order, 3);
  for (const auto& id : order) EXPECT_EQ(check.completed[id]["status"], "cancelled") << id;
  // The two not started are reported after the three that ran, in plan order.
  auto completions = harness.completions("plan-c3");
  ASSERT_EQ(completions.size(), 5u);
  EXPECT_EQ(completions[3].first, "four");
  EXPECT_EQ(completions[4].first, "five");

  EXPECT_FALSE(fs::exists(out / "slow-new.mp4"));
  EXPECT_EQ(testing::read_file(out / "slow-over.mp4"), earlier) << "its new output was written in part only";
  EXPECT_EQ(testing::read_file(out / "hold.mp4"), earlier);
  EXPECT_EQ(testing::read_file(out / "four.mp4"), earlier);
  EXPECT_FALSE(fs::exists(out / "five.mp4"));
  EXPECT_EQ(testing::read_file(out / "notes.txt"), "the user's own file\n");
  EXPECT_TRUE(testing::temporary_outputs_in(out).empty());
  expect_no_ffmpeg_left(pids);
}

// Shutting the application down while three run leaves no ffmpeg and no partial output, and the run still
// reports its end.
TEST_F(RunnerParallel, AShutdownWithThreeRunningLeavesNoFfmpeg) {
  testing::write_file(sources.path() / "video.mp4", "v");
  testing::write_file(sources.path() / "audio.m4a", "a");
  testing::FakeFfmpeg fake(tools.path());
  std::vector<int> pids;
  std::vector<testing::RecordedEvent> events;
  {
    ExecutionHarness harness(fake.path());
    harness.execute(at_once(testing::plan_json("plan-down", {fake_op("a", "slow-a.mp4"), fake_op("b", "slow-b.mp4"),
                                                             fake_op("c", "slow-c.mp4"), fake_op("d", "slow-d.mp4")}),
                            3));
    for (const char* id : {"a", "b", "c"}) harness.wait_for_event(progress_event, id);
    pids = fake.started_pids();
    harness.app.shutdown();
    events = harness.events_of("plan-down");
  }
  ASSERT_EQ(pids.size(), 3u);
  auto check = check_events(events, {"a", "b", "c", "d"}, 3);
  for (const auto& [id, payload] : check.completed) EXPECT_EQ(payload["status"], "cancelled") << id;
  for (const char* name : {"slow-a.mp4", "slow-b.mp4", "slow-c.mp4"}) EXPECT_FALSE(fs::exists(out / name)) << name;
  expect_no_ffmpeg_left(pids);
}

// "Auto" (0) runs as many at once as this process may use cores, at most 4; the next waits for a slot.
TEST_F(RunnerParallel, AutoRunsOnePerUsableCoreAtMostFour) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  const int expected = std::clamp(CPU_COUNT(&mask), 1, 4);
  testing::write_file(sources.path() / "video.mp4", "v");
  testing::write_file(sources.path() / "audio.m4a", "a");
  testing::FakeFfmpeg fake(tools.path());
  ExecutionHarness harness(fake.path());
  std::vector<OperationSetup> ops;
  std::vector<std::string> order;
  for (int k = 0; k <= expected; ++k) {
    order.push_back("op-" + std::to_string(k));
    ops.push_back(fake_op(order.back(), "slow-" + std::to_string(k) + ".mp4"));
  }
  harness.execute(at_once(testing::plan_json("plan-auto", ops), 0));
  for (int k = 0; k < expected; ++k) harness.wait_for_event(progress_event, order[k]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fake.started_pids().size(), static_cast<std::size_t>(expected)) << "the last one waits for a slot";
  harness.cancel("plan-auto");
  harness.wait_for_completion("plan-auto");
  auto check = check_events(harness.events_of("plan-auto"), order, static_cast<std::size_t>(expected));
  EXPECT_EQ(check.most_running, static_cast<std::size_t>(expected));
  expect_no_ffmpeg_left(fake.started_pids());
}

// Two operations of one output path (spelled two ways) and one that reads that output as its audio never
// run beside each other: each waits for the one before, as one at a time would have run them, while an
// unrelated operation runs beside the first.
TEST_F(RunnerParallel, OneOutputPathIsNeverWrittenByTwoAtOnce) {
  ExecutionHarness harness(testing::write_paced_ffmpeg(tools.path(), 4.0));
  const fs::path shared = out / "shared.mp4";
  auto second = real("second", out / "sub" / ".." / "shared.mp4");
  auto reads_it = real("reads-it", out / "from-shared.mp4", shared);
  // A second audio track read from that output counts as reading it, as the first track does.
  auto track_reads_it = real("track-reads-it", out / "from-shared-track.mp4");
  const std::vector<std::string> order = {"first", "beside", "second", "reads-it", "track-reads-it"};
  json plan = testing::plan_json("plan-same", {real("first", shared), real("beside", out / "beside.mp4"), second,
                                               reads_it, track_reads_it});
  testing::add_audio_tracks(plan["operations"][4],
                            {{.audio_path = (*media_ / "audio.m4a").string(), .is_default = true, .duration_sec = 2.0},
                             {.audio_path = shared.string(), .duration_sec = 2.0}});
  harness.execute(at_once(plan, 3));
  auto summary = harness.wait_for_completion("plan-same");
  EXPECT_EQ(summary["success"], 5) << summary;
  const auto events = harness.events_of("plan-same");
  auto check = check_events(events, order, 3);
  EXPECT_LT(position(events, started_event, "beside"), position(events, completed_event, "first"))
      << "an unrelated operation runs beside";
  EXPECT_GT(position(events, started_event, "second"), position(events, completed_event, "first"));
  EXPECT_GT(position(events, started_event, "reads-it"), position(events, completed_event, "second"));
  EXPECT_GT(position(events, started_event, "track-reads-it"), position(events, completed_event, "second"));
  for (const auto& id : order) EXPECT_EQ(check.completed[id]["check"]["status"], "passed") << check.completed[id];
  expect_no_ffmpeg_left(testing::recorded_pids(tools.path()));
}

// A cancel while an operation waits for the one that writes its output: the first is killed, the waiting
// one never starts, both are cancelled.
TEST_F(RunnerParallel, ACancelEndsTheWaitForAnOutputPath) {
  testing::write_file(sources.path() / "video.mp4", "v");
  testing::write_file(sources.path() / "audio.m4a", "a");
  testing::FakeFfmpeg fake(tools.path());
  ExecutionHarness harness(fake.path());
  harness.execute(at_once(testing::plan_json("plan-wait", {fake_op("writes", "slow.mp4"), fake_op("waits", "slow.mp4"),
                                                           fake_op("beside", "slow-beside.mp4")}),
                          3));
  for (const char* id : {"writes", "beside"}) harness.wait_for_event(progress_event, id);
  harness.cancel("plan-wait");
  auto summary = harness.wait_for_completion("plan-wait");
  EXPECT_EQ(summary["cancelled"], 3);
  auto check = check_events(harness.events_of("plan-wait"), {"writes", "waits", "beside"}, 3, false);
  EXPECT_EQ(std::set<std::string>(check.started.begin(), check.started.end()),
            (std::set<std::string>{"writes", "beside"}));
  EXPECT_FALSE(fs::exists(out / "slow.mp4"));
  EXPECT_EQ(fake.started_pids().size(), 2u);
  expect_no_ffmpeg_left(fake.started_pids());
}

}  // namespace
}  // namespace trackweld
