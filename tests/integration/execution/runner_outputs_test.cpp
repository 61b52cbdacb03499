// What the runner does at an output's name: an output already there kept when complete ("skip-complete"),
// one file never written by two operations or two executions at once however its path is spelt, an ffmpeg
// stuck after its progress pipe has closed, a flood of diagnostics, and the run journal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/events.hpp"
#include "execution/runner.hpp"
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
using Statuses = std::vector<std::pair<std::string, std::string>>;

constexpr const char* started_event = "trackweld://operation-started";
constexpr const char* progress_event = "trackweld://operation-progress";
constexpr const char* completed_event = "trackweld://operation-completed";

struct FileStamp {
  dev_t device;
  ino_t inode;
  timespec modified;
  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};
FileStamp stamp(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_dev, info.st_ino, info.st_mtim};
}

std::size_t position(const std::vector<testing::RecordedEvent>& events, const std::string& name,
                     const std::string& op) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == name && events[i].payload.value("operationId", "") == op) return i;
  }
  ADD_FAILURE() << "no " << name << " of " << op;
  return events.size();
}

json completed_payload(ExecutionHarness& harness, const std::string& execution, const std::string& op) {
  for (const auto& event : harness.events_of(execution)) {
    if (event.name == completed_event && event.payload["operationId"] == op) return event.payload;
  }
  ADD_FAILURE() << "no completion of " << op;
  return {};
}

class RunnerOutputs : public testing::RunnerSources<> {
 protected:
  OperationSetup real(const std::string& id, const fs::path& output) const {
    OperationSetup setup;
    setup.id = id;
    setup.video_path = (*media_ / "video.mp4").string();
    setup.audio_path = (*media_ / "audio.m4a").string();
    setup.output_path = output.string();
    setup.effective_duration_sec = 2.0;
    setup.video_duration_sec = 2.0;
    return setup;
  }
  void expect_no_process_left(const std::vector<int>& pids) {
    for (int pid : pids) EXPECT_FALSE(testing::process_exists(pid)) << pid;
    auto children = testing::children_of(::getpid());
    EXPECT_TRUE(children.empty()) << testing::describe(children);
  }

  testing::IsolatedHome home;
  testing::TempDir tools, work;
  fs::path out = work.path() / "out";
};

// A re-run with "skip-complete": the complete output is kept as it is (same inode, same time), a broken one and
// one made for another operation (another length) are replaced, a missing one is made.
TEST_F(RunnerOutputs, SkipCompleteKeepsWhatPassesTheCheckAndReplacesTheRest) {
  ExecutionHarness harness;
  auto other_length = real("other-length", out / "other-length.mp4");
  harness.execute(
      testing::plan_json("first", {real("complete", out / "complete.mp4"), real("broken", out / "broken.mp4"),
                                   real("other-length", out / "other-length.mp4")}));
  ASSERT_EQ(harness.wait_for_completion("first")["success"], 3);
  testing::write_file(out / "broken.mp4", "cut off by a crash");
  const FileStamp complete_before = stamp(out / "complete.mp4");
  const FileStamp other_before = stamp(out / "other-length.mp4");

  other_length.effective_duration_sec = 1.0;  // cut at 1 s: the 2 s file there is not this operation's output
  json plan = testing::plan_json("again", {real("complete", out / "complete.mp4"), real("broken", out / "broken.mp4"),
                                           other_length, real("missing", out / "missing.mp4")});
  plan["existingOutputs"] = "skip-complete";
  harness.execute(plan);
  auto summary = harness.wait_for_completion("again");
  EXPECT_EQ(summary["skipped"], 1) << summary;
  EXPECT_EQ(summary["success"], 3) << summary;
  EXPECT_EQ(
      harness.completions("again"),
      (Statuses{{"complete", "skipped"}, {"broken", "success"}, {"other-length", "success"}, {"missing", "success"}}));
  const json skipped = completed_payload(harness, "again", "complete");
  EXPECT_EQ(skipped["check"]["status"], "passed") << skipped;
  EXPECT_EQ(skipped["outputPath"], (out / "complete.mp4").string());
  for (const auto& event : harness.events_of("again")) {
    EXPECT_FALSE(event.name == started_event && event.payload["operationId"] == "complete") << "nothing started";
  }
  EXPECT_TRUE(stamp(out / "complete.mp4") == complete_before) << "the complete output is untouched";
  EXPECT_FALSE(stamp(out / "other-length.mp4") == other_before) << "made for another length: replaced";
  EXPECT_NEAR(std::stod(testing::probe_report(out / "broken.mp4")["format"]["duration"].get<std::string>()), 2.0, 0.1);
  EXPECT_TRUE(testing::temporary_outputs_in(out).empty());

  // Without the key, or with "replace", every output is made again; any other word is refused, naming the key.
  plan["id"] = "replace";
  plan["existingOutputs"] = "replace";
  harness.execute(plan);
  EXPECT_EQ(harness.wait_for_completion("replace")["success"], 4);
  EXPECT_FALSE(stamp(out / "complete.mp4") == complete_before);
  plan["existingOutputs"] = "sometimes";
  auto refused = harness.execute(plan);
  ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(refused));
  EXPECT_NE(std::get<BridgeRefusal>(refused).text.find(
                "`existingOutputs`: unknown variant `sometimes`, expected one of "
                "`replace`, `skip-complete`"),
            std::string::npos)
      << std::get<BridgeRefusal>(refused).text;
}

// One output file under other names (a folder's symbolic link, a symbolic link to the file, a hard link of it):
// in one plan with three at once, each operation waits for the one before, and every output passes its check.
TEST_F(RunnerOutputs, OneFileUnderOtherNamesIsNeverWrittenByTwoOperationsAtOnce) {
  fs::create_directories(out);
  testing::make_video(out / "out.mp4");  // an earlier output, so the hard link has a file to name
  fs::create_directory_symlink(out, out / "dirlink");
  fs::create_hard_link(out / "out.mp4", out / "hard.mp4");
  fs::create_symlink("out.mp4", out / "sym.mp4");
  ExecutionHarness harness(testing::write_paced_ffmpeg(tools.path(), 4.0));
  json plan =
      testing::plan_json("links", {real("plain", out / "out.mp4"), real("dir-link", out / "dirlink" / "out.mp4"),
                                   real("file-link", out / "sym.mp4")});
  plan["simultaneousOperations"] = 3;
  harness.execute(plan);
  auto summary = harness.wait_for_completion("links");
  EXPECT_EQ(summary["success"], 3) << summary;
  auto events = harness.events_of("links");
  EXPECT_GT(position(events, started_event, "dir-link"), position(events, completed_event, "plain"));
  EXPECT_GT(position(events, started_event, "file-link"), position(events, completed_event, "dir-link"));
  for (const char* id : {"plain", "dir-link", "file-link"}) {
    EXPECT_EQ(completed_payload(harness, "links", id)["check"]["status"], "passed") << id;
  }
  EXPECT_TRUE(fs::is_symlink(out / "sym.mp4")) << "a symbolic link to the output is written through, as ever";

  // A hard link of the output: the same file, so the second waits too.
  ExecutionHarness again(testing::write_paced_ffmpeg(tools.path(), 4.0));
  fs::remove(out / "hard.mp4");
  fs::create_hard_link(out / "out.mp4", out / "hard.mp4");
  plan = testing::plan_json("hard", {real("plain", out / "out.mp4"), real("hard-link", out / "hard.mp4"),
                                     real("beside", out / "beside.mp4")});
  plan["simultaneousOperations"] = 3;
  again.execute(plan);
  EXPECT_EQ(again.wait_for_completion("hard")["success"], 3);
  events = again.events_of("hard");
  EXPECT_GT(position(events, started_event, "hard-link"), position(events, completed_event, "plain"));
  EXPECT_LT(position(events, started_event, "beside"), position(events, completed_event, "plain"));
  EXPECT_TRUE(testing::temporary_outputs_in(out).empty());
  expect_no_process_left(testing::recorded_pids(tools.path()));
}

// Two executions at once writing one file (spelt two ways): the second is refused at once, naming the first,
// and never starts an ffmpeg; the first runs on.
TEST_F(RunnerOutputs, ASecondExecutionWritingTheSameFileIsRefused) {
  testing::write_file(work.path() / "video.mp4", "v");
  testing::write_file(work.path() / "audio.m4a", "a");
  fs::create_directories(out);
  fs::create_directory_symlink(out, work.path() / "link");
  testing::FakeFfmpeg fake(tools.path());
  ExecutionHarness harness(fake.path());
  auto fake_op = [&](const std::string& id, const fs::path& output) {
    OperationSetup setup = real(id, output);
    setup.video_path = (work.path() / "video.mp4").string();
    setup.audio_path = (work.path() / "audio.m4a").string();
    return setup;
  };
  harness.execute(testing::plan_json("plan-a", {fake_op("a", out / "slow.mp4")}));
  harness.wait_for_event(progress_event, "a");
  harness.execute(testing::plan_json("plan-b", {fake_op("b", work.path() / "link" / "slow.mp4"),
                                                fake_op("b-other", out / "other.mp4")}));
  auto summary = harness.wait_for_completion("plan-b");
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["success"], 1);
  EXPECT_EQ(completed_payload(harness, "plan-b", "b")["error"],
            "Another run (execution plan-a) is writing this output: " + (work.path() / "link" / "slow.mp4").string());
  EXPECT_EQ(fake.started_pids().size(), 2u) << "plan-a's ffmpeg and b-other's";
  harness.cancel("plan-a");
  EXPECT_EQ(harness.wait_for_completion("plan-a")["cancelled"], 1);
  // Once the first has ended, the file is free again.
  harness.execute(testing::plan_json("plan-c", {fake_op("c", work.path() / "link" / "slow-not.mp4")}));
  harness.wait_for_event(progress_event, "c");
  harness.cancel("plan-c");
  harness.wait_for_completion("plan-c");
  EXPECT_TRUE(testing::temporary_outputs_in(out).empty());
  expect_no_process_left(fake.started_pids());
}

// ffmpeg stuck as it closes its output (a network share): its progress pipe has closed, and with or without its
// diagnostic stream still open it does not end. A cancel kills it, and its unfinished output goes.
TEST_F(RunnerOutputs, ACancelKillsAnFfmpegStuckAfterItsProgressPipeClosed) {
  const fs::path ffmpeg = tools.path() / "ffmpeg";
  testing::write_script(ffmpeg,
                        "#!/bin/sh\n"
                        "if [ \"$1\" = \"-version\" ]; then echo \"ffmpeg version fake\"; exit 0; fi\n"
                        "for output; do :; done\n"
                        "echo $$ >> '" +
                            (tools.path() / "pids").string() +
                            "'\n"
                            "printf 'partial' > \"$output\"\n"
                            "printf 'out_time_us=2000000\\nprogress=end\\n'\n"
                            "exec 1>&-\n"
                            "case \"$output\" in *both-closed*) exec 2>&- ;; esac\n"
                            "exec sleep 600\n");
  testing::write_file(work.path() / "video.mp4", "v");
  testing::write_file(work.path() / "audio.m4a", "a");
  for (const char* name : {"stderr-open.mp4", "both-closed.mp4"}) {
    SCOPED_TRACE(name);
    auto cancel = std::make_shared<CancelSignal>();
    EventBus bus;
    std::promise<void> progressed;
    Statuses completions;
    bus.subscribe([&](const std::string& event, const nlohmann::ordered_json& payload) {
      if (event == progress_event) progressed.set_value();
      if (event == completed_event) completions.emplace_back(payload["operationId"], payload["status"]);
    });
    OperationSetup setup = real("stuck", out / name);
    setup.video_path = (work.path() / "video.mp4").string();
    setup.audio_path = (work.path() / "audio.m4a").string();
    auto plan = execution::decode_execution_plan(testing::plan_json("plan-stuck", {setup}));
    auto run = std::async(std::launch::async,
                          [&] { execution::run_plan({"plan-stuck", plan.operations, ffmpeg, cancel}, bus); });
    progressed.get_future().wait();
    // By now the progress stream has ended and the runner waits for ffmpeg's end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->raise();
    const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the run still waits for the stuck ffmpeg after the cancel";
    if (!ended) {
      for (int pid : testing::recorded_pids(tools.path())) ::kill(pid, SIGKILL);
    }
    run.get();
    EXPECT_EQ(completions, (Statuses{{"stuck", "cancelled"}}));
    EXPECT_FALSE(fs::exists(out / name));
    EXPECT_TRUE(testing::temporary_outputs_in(out).empty()) << "the unfinished output is removed";
    expect_no_process_left(testing::recorded_pids(tools.path()));
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRACKWELD_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TRACKWELD_TEST_SANITIZED)
constexpr bool built_with_a_sanitizer = true;
#else
constexpr bool built_with_a_sanitizer = false;
#endif

// 3 million lines of diagnostics (a corrupt input): the error keeps the last 200 lines, each cut short, and the
// count of those not shown; the memory taken stays small.
TEST_F(RunnerOutputs, AFloodOfDiagnosticsKeepsOnlyTheLastLines) {
  const fs::path ffmpeg = tools.path() / "ffmpeg";
  testing::write_script(ffmpeg,
                        "#!/bin/sh\n"
                        "if [ \"$1\" = \"-version\" ]; then echo \"ffmpeg version fake\"; exit 0; fi\n"
                        "seq -f '[mp3 @ 0x5581] Header missing, frame %.0f' 1 3000000 >&2\n"
                        "head -c 100000 /dev/zero | tr '\\0' 'x' >&2\n"
                        "printf '\\nConversion failed!\\n' >&2\n"
                        "exit 1\n");
  testing::write_file(work.path() / "video.mp4", "v");
  testing::write_file(work.path() / "audio.m4a", "a");
  auto peak_kib = [] {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0L;
  };
  const long peak_before = peak_kib();
  EventBus bus;
  std::string error;
  bus.subscribe([&](const std::string& event, const nlohmann::ordered_json& payload) {
    if (event == completed_event) error = payload.value("error", "");
  });
  OperationSetup setup = real("flood", out / "flood.mp4");
  setup.video_path = (work.path() / "video.mp4").string();
  setup.audio_path = (work.path() / "audio.m4a").string();
  auto plan = execution::decode_execution_plan(testing::plan_json("plan-flood", {setup}));
  auto summary = execution::run_plan({"plan-flood", plan.operations, ffmpeg, std::make_shared<CancelSignal>()}, bus);
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_LT(error.size(), 200u * 410 + 100) << "the error holds the last lines only";
  EXPECT_TRUE(error.starts_with("… 2,999,802 earlier lines not shown\n[mp3 @ 0x5581] Header missing, frame 2999803\n"))
      << error.substr(0, 200);
  EXPECT_TRUE(error.ends_with("\nConversion failed!")) << error.substr(error.size() - 200);
  EXPECT_NE(error.find("\nxxxx"), std::string::npos) << "the very long line is kept, cut short";
  // A sanitizer's allocator keeps freed memory in quarantine, so the peak says nothing there.
  if (!built_with_a_sanitizer) {
    EXPECT_LT(peak_kib() - peak_before, 64 * 1024) << "KiB more at the peak";
  }
}

// The run journal is in the application data folder while the run goes, and gone once it has ended; a journal
// that cannot be written leaves the run as it would be.
TEST_F(RunnerOutputs, TheRunJournalTellsWhatRunsAndGoesWithTheRun) {
  testing::write_file(work.path() / "video.mp4", "v");
  testing::write_file(work.path() / "audio.m4a", "a");
  testing::FakeFfmpeg fake(tools.path());
  auto fake_op = [&](const std::string& id, const std::string& name) {
    OperationSetup setup = real(id, out / name);
    setup.video_path = (work.path() / "video.mp4").string();
    setup.audio_path = (work.path() / "audio.m4a").string();
    return setup;
  };
  const fs::path runs = home.app_dir() / "runs";
  {
    ExecutionHarness harness(fake.path());
    harness.execute(testing::plan_json("plan-j", {fake_op("done", "done.mp4"), fake_op("running", "slow.mp4")}));
    harness.wait_for_event(progress_event, "running");
    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(runs)) journals.push_back(entry.path());
    ASSERT_EQ(journals.size(), 1u);
    const std::string name = journals[0].filename().string();
    EXPECT_TRUE(name.starts_with("run-" + std::to_string(::getpid()) + "-") && name.ends_with(".jsonl")) << name;
    EXPECT_EQ(name.size(), std::string("run-").size() + std::to_string(::getpid()).size() + 1 + 16 + 6) << name;
    std::vector<json> lines;
    std::ifstream in(journals[0]);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 4u) << testing::read_file(journals[0]);
    EXPECT_EQ(lines[0]["kind"], "run");
    EXPECT_EQ(lines[0]["executionId"], "plan-j");
    EXPECT_EQ(lines[0]["pid"], ::getpid());
    EXPECT_EQ(lines[0]["operations"], 2);
    EXPECT_FALSE(lines[0]["processStart"].get<std::string>().empty());
    EXPECT_EQ(lines[0]["startedAt"].get<std::string>().size(), 20u) << lines[0];
    EXPECT_EQ(lines[1]["kind"], "started");
    EXPECT_EQ(lines[1]["operationId"], "done");
    EXPECT_EQ(lines[2], (json{{"kind", "ended"}, {"operationId", "done"}, {"status", "success"}}));
    EXPECT_EQ(lines[3]["kind"], "started");
    EXPECT_EQ(lines[3]["output"], (out / "slow.mp4").string());
    EXPECT_EQ(lines[3]["temporary"], testing::temporary_output_of(out, "slow").string());
    harness.cancel("plan-j");
    harness.wait_for_completion("plan-j");
    EXPECT_TRUE(fs::is_empty(runs)) << "gone by the time the run's end is told";
  }
  // A journal that cannot be made (its folder's name is a file's): the run goes on and ends as it would.
  fs::remove_all(runs);
  testing::write_file(runs, "not a folder");
  ExecutionHarness harness(fake.path());
  harness.execute(testing::plan_json("plan-n", {fake_op("one", "one.mp4")}));
  EXPECT_EQ(harness.wait_for_completion("plan-n")["success"], 1);
  EXPECT_TRUE(fs::exists(out / "one.mp4"));
}

}  // namespace
}  // namespace trackweld
