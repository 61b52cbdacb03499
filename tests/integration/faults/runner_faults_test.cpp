// Runs struck from outside while real ffmpeg works: killed, its source deleted, its output folder on a
// full or read-only file system. Each run must still report every operation exactly once, leave no
// ffmpeg behind and leave the user's own files as they were; one operation at a time and three at once
// (the plan then has two more operations beside the struck one, so that every slot is busy).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "execution/output_names.hpp"
#include "integration/faults/fault_support.hpp"
#include "os/process.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/private_mount.hpp"
#include "support/runner_sources.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::OperationSetup;
using Statuses = std::vector<std::pair<std::string, std::string>>;

// Both durations are fixed at 2.0 s to match the media made in SetUpTestSuite and the big video of
// the mount tests; change them together.
OperationSetup replace(const std::string& id, const fs::path& video, const fs::path& audio, const fs::path& output) {
  OperationSetup setup;
  setup.id = id;
  setup.video_path = video.string();
  setup.audio_path = audio.string();
  setup.output_path = output.string();
  setup.effective_duration_sec = 2.0;
  setup.video_duration_sec = 2.0;
  return setup;
}

// Lists the top level only, but with subfolders, so a stray folder shows up here that
// folder_fingerprint, which records regular files, would pass over.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// One at a time, operations complete in plan order; several at once, in the order they end.
void expect_statuses(Statuses completions, Statuses expected, int at_once) {
  if (at_once > 1) {
    std::sort(completions.begin(), completions.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(completions, expected) << "one completed event per operation" << (at_once == 1 ? ", in plan order" : "");
}

// The checks every struck run must pass, whatever the fault.
void expect_counts_add_up(const Statuses& completions, const json& summary, const Statuses& expected, int at_once) {
  expect_statuses(completions, expected, at_once);
  std::size_t counts[3] = {0, 0, 0};
  for (const auto& [id, status] : completions) ++counts[status == "success" ? 0 : status == "failed" ? 1 : 2];
  EXPECT_EQ(summary["success"].get<std::size_t>(), counts[0]);
  EXPECT_EQ(summary["failed"].get<std::size_t>(), counts[1]);
  EXPECT_EQ(summary["cancelled"].get<std::size_t>(), counts[2]);
  EXPECT_EQ(counts[0] + counts[1] + counts[2], expected.size());
}

// The recorded ffmpeg writing `output` (its temporary file beside it, ".<stem>.trackweld-...").
pid_t pid_writing(const fs::path& tool_folder, const fs::path& output) {
  const std::string temporary = (output.parent_path() / ("." + output.stem().string() + ".trackweld-")).string();
  for (pid_t pid : testing::recorded_pids(tool_folder)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (command.find(temporary) != std::string::npos) return pid;
  }
  return 0;
}

// Looks in two ways. The process table shows direct children of the test process, including
// zombies that were never waited for; an ffmpeg whose parent had died would hang under another
// process, so the recorded pids are looked up as well. Any child of the test process fails the
// first check, not just ffmpeg.
void expect_no_ffmpeg_left(const fs::path& tool_folder) {
  auto children = testing::children_of(::getpid());
  EXPECT_TRUE(children.empty()) << testing::describe(children);
  for (pid_t pid : testing::recorded_pids(tool_folder)) EXPECT_FALSE(testing::process_exists(pid)) << pid;
}

// Declared ahead because the fixture's check_mounted_output takes it by reference; the definition
// stands further down, before that method's body.
struct MountCase;

class RunnerFaults : public testing::RunnerSources<::testing::TestWithParam<int>> {
 protected:
  void check_mounted_output(const MountCase& c);

  int at_once() const { return GetParam(); }
  json at_once(json plan) const {
    plan["simultaneousOperations"] = at_once();
    return plan;
  }
  // With several at once, the operations that run beside the first one: one fewer than the slots, each
  // replacing the audio of `video` with "other audio.m4a" into `folder`.
  std::vector<OperationSetup> beside(const fs::path& video, const fs::path& folder) const {
    std::vector<OperationSetup> ops;
    for (int k = 1; k < at_once(); ++k) {
      const std::string id = "beside-" + std::to_string(k);
      ops.push_back(replace(id, video, sources / "other audio.m4a", folder / (id + ".mp4")));
    }
    return ops;
  }
  static Statuses with_status(const std::vector<OperationSetup>& ops, const std::string& status) {
    Statuses list;
    for (const auto& op : ops) list.emplace_back(op.id, status);
    return list;
  }
  static std::set<std::string> names_of(const std::vector<OperationSetup>& ops) {
    std::set<std::string> names;
    for (const auto& op : ops) names.insert(op.id + ".mp4");
    return names;
  }

  static void SetUpTestSuite() {
    RunnerSources::SetUpTestSuite();
    testing::AudioOptions audio;
    audio.duration_sec = 2.0;
    audio.sample_rate = 44100;
    testing::make_audio(*media_ / "other audio.m4a", audio);
  }

  void SetUp() override {
    for (const char* name : {"video.mp4", "audio.m4a", "other audio.m4a"})
      fs::copy_file(*media_ / name, sources / name);
    fs::create_directories(out);
    testing::write_file(out / "notes.txt", "the user's own file, next to the outputs\n");
    // Both prints must be taken after the copies and notes.txt are in place and before a run
    // starts. A test that changes the sources itself has to bring sources_before up to date, or
    // its final comparison fails.
    sources_before = testing::folder_fingerprint(sources.path());
    notes_before = testing::folder_fingerprint(out);
  }

  testing::IsolatedHome home;
  testing::TempDir tools;
  testing::TempDir sources;
  testing::TempDir output_root;
  // Initialized from output_root, so it has to be declared after it: members are built in
  // declaration order.
  fs::path out = output_root.path() / "out";
  std::map<std::string, std::string> sources_before, notes_before;
};

// Two seconds of media read at twice its speed: about a second per run, long enough to strike at.
TEST_P(RunnerFaults, FfmpegKilledFromOutsideFailsOnlyItsOperation) {
  auto ffmpeg = testing::write_paced_ffmpeg(tools.path(), 2.0);
  testing::ExecutionHarness harness(ffmpeg);
  auto others = beside(sources / "video.mp4", out);
  std::vector<OperationSetup> ops = {
      replace("killed", sources / "video.mp4", sources / "audio.m4a", out / "killed.mp4")};
  ops.insert(ops.end(), others.begin(), others.end());
  ops.push_back(replace("after", sources / "video.mp4", sources / "other audio.m4a", out / "after.mp4"));
  harness.execute(at_once(testing::plan_json("plan-kill", ops)));
  harness.wait_for_event("trackweld://operation-progress", "killed");
  const pid_t pid = pid_writing(tools.path(), out / "killed.mp4");
  ASSERT_NE(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0) << pid << ": " << std::strerror(errno);

  auto summary = harness.wait_for_completion("plan-kill");
  Statuses expected = {{"killed", "failed"}};
  for (const auto& op : with_status(others, "success")) expected.push_back(op);
  expected.emplace_back("after", "success");
  expect_counts_add_up(harness.completions("plan-kill"), summary, expected, at_once());
  for (const auto& event : harness.events_of("plan-kill")) {
    if (event.name == "trackweld://operation-completed" && event.payload["operationId"] == "killed") {
      EXPECT_FALSE(event.payload["error"].get<std::string>().empty());
    }
  }
  expect_no_ffmpeg_left(tools.path());
  EXPECT_EQ(testing::folder_fingerprint(sources.path()), sources_before);
  EXPECT_EQ(testing::folder_fingerprint(out).at("notes.txt"), notes_before.at("notes.txt"));
  // A failed operation leaves nothing: its partial file is removed, and nothing else appears beside the user's.
  auto names = names_in(out);
  auto expected_names = names_of(others);
  expected_names.insert({"notes.txt", "after.mp4"});
  EXPECT_EQ(names, expected_names);
  EXPECT_NEAR(std::stod(testing::probe_report(out / "after.mp4")["format"]["duration"].get<std::string>()), 2.0, 0.1);
}

TEST_P(RunnerFaults, ASourceDeletedMidRunFailsOnlyTheOperationsThatStillNeedIt) {
  auto ffmpeg = testing::write_paced_ffmpeg(tools.path(), 2.0);
  testing::ExecutionHarness harness(ffmpeg);
  auto others = beside(sources / "video.mp4", out);
  std::vector<OperationSetup> ops = {
      replace("reading", sources / "video.mp4", sources / "audio.m4a", out / "reading.mp4")};
  ops.insert(ops.end(), others.begin(), others.end());
  ops.push_back(replace("needs-it", sources / "video.mp4", sources / "audio.m4a", out / "needs-it.mp4"));
  ops.push_back(replace("other", sources / "video.mp4", sources / "other audio.m4a", out / "other.mp4"));
  harness.execute(at_once(testing::plan_json("plan-gone", ops)));
  harness.wait_for_event("trackweld://operation-progress", "reading");
  fs::remove(sources / "audio.m4a");

  auto summary = harness.wait_for_completion("plan-gone");
  // The running ffmpeg holds the file open and finishes; one started after cannot open it.
  Statuses expected = {{"reading", "success"}};
  for (const auto& op : with_status(others, "success")) expected.push_back(op);
  expected.insert(expected.end(), {{"needs-it", "failed"}, {"other", "success"}});
  expect_counts_add_up(harness.completions("plan-gone"), summary, expected, at_once());
  for (const auto& event : harness.events_of("plan-gone")) {
    if (event.name == "trackweld://operation-completed" && event.payload["operationId"] == "needs-it") {
      EXPECT_NE(event.payload["error"].get<std::string>().find("No such file or directory"), std::string::npos)
          << event.payload;
    }
  }
  expect_no_ffmpeg_left(tools.path());
  sources_before.erase("audio.m4a");
  EXPECT_EQ(testing::folder_fingerprint(sources.path()), sources_before);
  auto expected_names = names_of(others);
  expected_names.insert({"notes.txt", "reading.mp4", "other.mp4"});
  EXPECT_EQ(names_in(out), expected_names);
  EXPECT_EQ(testing::folder_fingerprint(out).at("notes.txt"), notes_before.at("notes.txt"));
}

// `trackweld invoke execute_plan` in a private mount namespace whose output folder is a fresh tmpfs
// holding a copy of `user_files` (a folder); the namespace, and the mount, end with the process. What the folder held
// at the end is written to `report` (sha256sum lines) before the mount goes.
struct MountedRun {
  // Stays -1 when the run was not captured or did not end with an exit code. The script adds 97
  // for a failed mount and 98 for a failed copy of the user file; otherwise this is the command's
  // own code.
  int exit_code = -1;
  std::string stdout_text;
  std::string stderr_text;
  std::vector<json> events;
  std::map<std::string, std::string> files_after;  // name -> digest
};

MountedRun run_on_mount(const fs::path& mount_point, const std::string& options, bool read_only,
                        const fs::path& user_files, const fs::path& report, const json& plan,
                        const fs::path& tool_folder) {
  testing::PrivateMount mount{mount_point, options, user_files, read_only, report};
  auto ran = testing::run_on_private_mount(mount, {"/usr/bin/env", "PATH=" + tool_folder.string() + ":/usr/bin:/bin",
                                                   TRACKWELD_EXECUTABLE, "invoke", "execute_plan",
                                                   testing::execute_plan_arguments(plan).dump(), "--events"});
  MountedRun run;
  run.exit_code = ran.exit_code;
  run.stdout_text = ran.stdout_text;
  run.stderr_text = ran.stderr_text;
  std::istringstream lines(ran.stderr_text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{\"event\":")) run.events.push_back(json::parse(line));
  }
  std::istringstream digests(testing::read_file(report));
  for (std::string digest, name; digests >> digest >> name;) run.files_after[name.substr(2)] = digest;
  return run;
}

// One kind of unwritable output. `options` goes to mount's -o, and `read_only` takes effect only
// after the user file has been copied in. The tests fill the fields by position, so their order
// matters.
struct MountCase {
  const char* name;
  const char* options;
  bool read_only;
  const char* first_error;   // ffmpeg cannot write the file
  const char* second_error;  // its folder cannot be made; none: the same as the first
};

void RunnerFaults::check_mounted_output(const MountCase& c) {
  testing::VideoOptions big;
  big.duration_sec = 2.0;
  big.width = 640;
  big.height = 480;
  testing::make_video(sources / "big.mp4", big);
  sources_before = testing::folder_fingerprint(sources.path());
  testing::write_paced_ffmpeg(tools.path(), 1000.0);
  const fs::path mount_point = output_root.path() / "mounted";
  // On the mount beside the user's notes: a good output of an earlier run, which this run's first operation
  // would replace. It must come through whole.
  const fs::path user_files = output_root.path() / "user files";
  fs::create_directories(user_files);
  fs::copy_file(out / "notes.txt", user_files / "notes.txt");
  testing::VideoOptions small;
  small.duration_sec = 0.2;
  small.width = 64;
  small.height = 48;
  testing::make_video(user_files / "keep.mp4", small);
  const auto user_files_before = testing::folder_fingerprint(user_files);
  {
    SCOPED_TRACE(c.name);
    auto others = beside(sources / "big.mp4", mount_point);
    std::vector<OperationSetup> ops = {
        replace("top", sources / "big.mp4", sources / "audio.m4a", mount_point / "keep.mp4")};
    ops.insert(ops.end(), others.begin(), others.end());
    ops.push_back(replace("nested", sources / "big.mp4", sources / "audio.m4a", mount_point / "sub" / "nested.mp4"));
    auto plan = at_once(testing::plan_json("plan-mount", ops));
    auto run = run_on_mount(mount_point, c.options, c.read_only, user_files, output_root.path() / "report.txt", plan,
                            tools.path());
    if (run.exit_code == 97 || run.exit_code == -1) {
      GTEST_SKIP() << "this machine does not let the test mount a file system in a private namespace: "
                   << run.stderr_text;
    }
    ASSERT_EQ(run.exit_code, 1) << run.stdout_text << run.stderr_text;  // its operations failed

    std::vector<std::pair<std::string, std::string>> completions;
    json summary;
    std::map<std::string, std::string> errors;
    for (const auto& line : run.events) {
      const auto& payload = line["payload"];
      if (line["event"] == "trackweld://operation-completed") {
        completions.emplace_back(payload["operationId"], payload["status"]);
        if (payload.contains("error")) errors[payload["operationId"]] = payload["error"];
      }
      if (line["event"] == "trackweld://execution-completed") summary = payload["summary"];
    }
    ASSERT_FALSE(summary.is_null()) << run.stderr_text;
    expect_counts_add_up(completions, summary, with_status(ops, "failed"), at_once());
    EXPECT_NE(errors["top"].find(c.first_error), std::string::npos) << errors["top"];
    for (const auto& op : others) EXPECT_NE(errors[op.id].find(c.first_error), std::string::npos) << errors[op.id];
    if (c.second_error) {
      EXPECT_EQ(errors["nested"], c.second_error);
    } else {
      EXPECT_NE(errors["nested"].find(c.first_error), std::string::npos) << errors["nested"];
    }

    // The user's files on the mount are intact, the earlier output too; nothing is under an output's name that
    // was not there before, and no temporary file is left. An output that ffmpeg finished but that failed its
    // check may be kept as ".failed."; nothing else is there.
    std::map<std::string, std::string> files_after;
    for (const auto& [name, digest] : run.files_after) {
      EXPECT_FALSE(execution::is_temporary_output_name(fs::path(name).filename().string())) << name;
      if (name.find(".failed.") == std::string::npos) files_after[name] = digest;
    }
    EXPECT_EQ(files_after, user_files_before);
    if (c.read_only) {
      EXPECT_EQ(run.files_after, user_files_before) << "nothing was written";
    }
    // The run journal went with the run.
    EXPECT_TRUE(!fs::exists(home.app_dir() / "runs") || fs::is_empty(home.app_dir() / "runs"));
    EXPECT_EQ(testing::folder_fingerprint(sources.path()), sources_before);
    for (pid_t pid : testing::recorded_pids(tools.path())) EXPECT_FALSE(testing::process_exists(pid)) << pid;
  }
}

TEST_P(RunnerFaults, AReadOnlyOutputFileSystemFailsEachOperationWithItsReason) {
  check_mounted_output({"a read-only file system", "size=1m", true, "Read-only file system",
                        "Cannot create output dir: Read-only file system"});
}

// ffmpeg 5.1 exits 0 after "Error writing trailer of ...: No space left on device", leaving a
// truncated file: the runner must still report that operation as failed.
TEST_P(RunnerFaults, AFullOutputFileSystemFailsEachOperation) {
  check_mounted_output({"a 64 KiB file system", "size=64k", false, "No space left on device", nullptr});
}

INSTANTIATE_TEST_SUITE_P(AtOnce, RunnerFaults, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace trackweld
