// Cancel at many points of a run, chosen by a seeded generator: before the first operation, while one
// works, between two, after the end; one operation at a time and three at once. Whatever the moment,
// every operation is reported once, the counts add up, no ffmpeg is left, a cancelled operation leaves no
// file and the user's file is untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "integration/faults/fault_support.hpp"
#include "support/execution_harness.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;

// An ffmpeg that works for the time its output's name asks ("...-d12.mp4": 12 ms; it writes the runner's
// temporary file, ".<name>.trackweld-<hex>.mp4") between a first,
// partial write and the finished file, or fails at once ("...-fail-..."). It waits on a FIFO instead of
// starting `sleep`, so killing it leaves no process of its own behind.
fs::path write_timed_ffmpeg(const fs::path& folder) {
  const fs::path fifo = folder / "never-written";
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  const fs::path path = folder / "ffmpeg";
  testing::write_bash_script(path, R"(if [ "$1" = "-version" ]; then echo "ffmpeg version fake-for-tests"; exit 0; fi
for output; do :; done
echo $$ >> ')" + (folder / "pids").string() +
                                       R"('
case "$output" in
  *-fail-*) echo "Invalid data found when processing input" >&2; exit 1 ;;
esac
printf 'partial' > "$output"
printf 'out_time_us=500000\nspeed=2x\nprogress=continue\n'
name=${output%.trackweld-*}; ms=${name##*-d}
printf -v wait '0.%03d' "$ms"
read -t "$wait" <> ')" + fifo.string() +
                                       R"('
printf 'out_time_us=1000000\nspeed=2x\nprogress=end\n'
printf 'done' > "$output"
)");
  return path;
}

class CancelPoints : public ::testing::TestWithParam<int> {};

TEST_P(CancelPoints, AnyMomentOfCancelLeavesAConsistentRun) {
  const int at_once = GetParam();
  testing::IsolatedHome home;
  testing::TempDir tools, sources, out;
  testing::write_file(sources / "video.mp4", "v");
  testing::write_file(sources / "audio.m4a", "a");
  testing::write_file(out / "notes.txt", "the user's own file, next to the outputs\n");
  const auto before = testing::folder_fingerprint(out.path());
  // No ffprobe to be found: the fake's outputs are not media, and this test is about the moments of a cancel,
  // which an output check after each operation would only spread out.
  testing::ScopedEnv no_ffprobe{"PATH", tools.path().string()};
  testing::ExecutionHarness harness(write_timed_ffmpeg(tools.path()));

  constexpr unsigned seeds = 200;
  const auto started = std::chrono::steady_clock::now();
  int cancelled_mid_run = 0, cancelled_before_any = 0, not_cancelled = 0, already_ended = 0;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (the plan and the moment of cancel follow from it)");
    std::mt19937 random(seed);
    const int operations = std::uniform_int_distribution<int>(3, 6)(random);
    std::vector<testing::OperationSetup> setups;
    std::vector<std::string> ids;
    int planned_ms = 0;
    for (int k = 0; k < operations; ++k) {
      testing::OperationSetup op;
      op.id = "s" + std::to_string(seed) + "-op" + std::to_string(k);
      const bool fails = std::uniform_int_distribution<int>(0, 7)(random) == 0;
      const int ms = std::uniform_int_distribution<int>(1, 12)(random);
      planned_ms += ms + 4;  // and about as much again to start the script (several at once: shared out)
      op.video_path = (sources / "video.mp4").string();
      op.audio_path = (sources / "audio.m4a").string();
      op.output_path = (out / (op.id + (fails ? "-fail-" : "-ok-") + "d" + std::to_string(ms) + ".mp4")).string();
      ids.push_back(op.id);
      setups.push_back(op);
    }
    const auto cancel_after =
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, planned_ms * 1200 / at_once)(random));
    const std::string plan_id = "plan-" + std::to_string(seed);

    auto plan = testing::plan_json(plan_id, setups);
    plan["simultaneousOperations"] = at_once;
    auto reply = harness.execute(plan);
    ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply));
    std::this_thread::sleep_for(cancel_after);
    auto cancelled = harness.cancel(plan_id);
    auto summary = harness.wait_for_completion(plan_id);
    // A run that had ended before the cancel has left the registry: the cancel finds nothing, and nothing of
    // that run was cancelled.
    if (auto* error = std::get_if<AppError>(&cancelled)) {
      EXPECT_EQ(error->kind(), ErrorKind::ExecutionNotFound);
      EXPECT_EQ(summary["cancelled"], 0);
    } else {
      ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(cancelled));
    }

    auto completions = harness.completions(plan_id);
    std::vector<std::string> order;
    std::size_t counts[3] = {0, 0, 0};  // success, failed, cancelled
    bool seen_cancelled = false;
    for (const auto& [id, status] : completions) {
      order.push_back(id);
      const auto setup = std::find_if(setups.begin(), setups.end(), [&](const auto& op) { return op.id == id; });
      ASSERT_NE(setup, setups.end()) << id;
      const fs::path output = setup->output_path;
      if (status == "cancelled") {
        ++counts[2];
        seen_cancelled = true;
        EXPECT_FALSE(fs::exists(output)) << id << ": a cancelled operation leaves no file";
        continue;
      }
      // Several at once, one that was finishing as the cancel came may end after another was stopped.
      if (at_once == 1) {
        EXPECT_FALSE(seen_cancelled) << id << " " << status << " after a cancelled operation";
      }
      if (status == "success") {
        ++counts[0];
        EXPECT_EQ(testing::read_file(output), "done") << id;
      } else {
        ++counts[1];
        EXPECT_EQ(status, "failed");
        EXPECT_NE(output.string().find("-fail-"), std::string::npos) << id << " failed unasked";
        EXPECT_FALSE(fs::exists(output)) << id;
      }
    }
    if (at_once > 1) std::sort(order.begin(), order.end());
    auto sorted_ids = ids;
    if (at_once > 1) std::sort(sorted_ids.begin(), sorted_ids.end());
    EXPECT_EQ(order, sorted_ids) << "one completed event per operation" << (at_once == 1 ? ", in plan order" : "");
    EXPECT_EQ(summary["success"], counts[0]);
    EXPECT_EQ(summary["failed"], counts[1]);
    EXPECT_EQ(summary["cancelled"], counts[2]);
    // Every started operation reports started before it completes; never more run than asked.
    std::set<std::string> started_ops, running;
    for (const auto& event : harness.events_of(plan_id)) {
      const std::string op = event.payload.value("operationId", "");
      if (event.name == "trackweld://operation-started") {
        started_ops.insert(op);
        running.insert(op);
        EXPECT_LE(running.size(), static_cast<std::size_t>(at_once));
      }
      if (event.name == "trackweld://operation-progress") {
        EXPECT_TRUE(started_ops.contains(op)) << op;
      }
      if (event.name == "trackweld://operation-completed") running.erase(op);
    }
    auto children = testing::children_of(::getpid());
    EXPECT_TRUE(children.empty()) << testing::describe(children);
    EXPECT_TRUE(testing::temporary_outputs_in(out.path()).empty()) << "every temporary file went with its operation";

    if (std::holds_alternative<AppError>(cancelled)) {
      ++already_ended;
    } else if (counts[2] == 0) {
      ++not_cancelled;
    } else if (counts[2] == ids.size()) {
      ++cancelled_before_any;
    } else {
      ++cancelled_mid_run;
    }
    if (HasFailure()) break;  // the first failing seed says enough
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "[cancel points, %d at once] %u seeds in %.1f s: %d cancelled mid-run, %d before any operation ended, %d not at "
      "all, %d "
      "after "
      "the end\n",
      at_once, seeds, seconds, cancelled_mid_run, cancelled_before_any, not_cancelled, already_ended);
  EXPECT_GT(cancelled_mid_run, 0) << "the moments chosen never fell inside a run";

  EXPECT_EQ(testing::folder_fingerprint(out.path()).at("notes.txt"), before.at("notes.txt"));
  for (pid_t pid : testing::recorded_pids(tools.path())) EXPECT_FALSE(testing::process_exists(pid)) << pid;
}

INSTANTIATE_TEST_SUITE_P(AtOnce, CancelPoints, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace trackweld
