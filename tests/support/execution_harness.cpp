#include "support/execution_harness.hpp"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "execution/output_names.hpp"
#include "os/process.hpp"
#include "support/dispatch_wait.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

namespace {
// A bound on every wait, so that a fault fails the test instead of hanging the suite.
constexpr auto kPatience = std::chrono::seconds(120);
}  // namespace

ExecutionHarness::ExecutionHarness(const std::filesystem::path& ffmpeg) : app(4) {
  app.state().custom_ffmpeg_path.set(ffmpeg.string());
  subscription_ = app.events().subscribe([this](const std::string& name, const nlohmann::ordered_json& payload) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({name, nlohmann::json::parse(payload.dump())});
    }
    changed_.notify_all();
  });
}

ExecutionHarness::~ExecutionHarness() {
  app.shutdown();
  app.events().unsubscribe(subscription_);
}

DispatchOutcome ExecutionHarness::execute(const nlohmann::json& plan) {
  return testing::run_request(app.dispatcher(), "execute_plan", {{"args", {{"plan", plan}}}});
}

DispatchOutcome ExecutionHarness::cancel(const std::string& execution_id) {
  return testing::run_request(app.dispatcher(), "cancel_execution", {{"args", {{"executionId", execution_id}}}});
}

nlohmann::json ExecutionHarness::wait_for_completion(const std::string& execution_id) {
  std::unique_lock lock(mutex_);
  nlohmann::json summary;
  bool seen = changed_.wait_for(lock, kPatience, [&] {
    for (const auto& event : events_) {
      if (event.name == "trackweld://execution-completed" && event.payload["executionId"] == execution_id) {
        summary = event.payload["summary"];
        return true;
      }
    }
    return false;
  });
  if (!seen) throw std::runtime_error("execution " + execution_id + " did not complete");
  return summary;
}

void ExecutionHarness::wait_for_event(const std::string& name, const std::string& operation_id) {
  std::unique_lock lock(mutex_);
  bool seen = changed_.wait_for(lock, kPatience, [&] {
    for (const auto& event : events_) {
      if (event.name == name && event.payload.value("operationId", "") == operation_id) return true;
    }
    return false;
  });
  if (!seen) throw std::runtime_error("no " + name + " for " + operation_id);
}

std::vector<RecordedEvent> ExecutionHarness::events_of(const std::string& execution_id) {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> selected;
  for (const auto& event : events_) {
    if (event.payload.value("executionId", "") == execution_id) selected.push_back(event);
  }
  return selected;
}

std::vector<std::pair<std::string, std::string>> ExecutionHarness::completions(const std::string& execution_id) {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& event : events_of(execution_id)) {
    if (event.name == "trackweld://operation-completed") {
      list.emplace_back(event.payload["operationId"], event.payload["status"]);
    }
  }
  return list;
}

FakeFfmpeg::FakeFfmpeg(const std::filesystem::path& folder) : path_(folder / "ffmpeg"), pids_(folder / "pids") {
  write_script(path_, R"(#!/bin/sh
if [ "$1" = "-version" ]; then echo "ffmpeg version fake-for-tests"; exit 0; fi
for output; do :; done
echo $$ >> ')" + pids_.string() +
                          R"('
case "$output" in
  *fail-silent*) exit 1 ;;
  *fail-noisy*) printf '\n   \n   Conversion failed!  \n' >&2; exit 1 ;;
  *fail-chatty*) i=1; while [ $i -le 250 ]; do echo "line $i" >&2; i=$((i + 1)); done; exit 1 ;;
  *slow*)
    printf 'partial' > "$output"
    printf 'out_time_us=500000\nspeed=  2x\nprogress=continue\n'
    exec sleep 600 ;;
  *hold*)
    printf 'out_time_us=500000\nspeed=  2x\nprogress=continue\n'
    exec sleep 600 ;;
  *no-space*)
    printf 'don' > "$output"
    printf 'out_time_us=1000000\nspeed=1x\nprogress=end\n'
    echo "Error writing trailer of $output: No space left on device" >&2
    exit 0 ;;
  *lingering*)
    sleep 600 > /dev/null &
    echo $! >> ')" + pids_.string() +
                          R"('
    printf 'done' > "$output"
    printf 'out_time_us=1000000\nspeed=1x\nprogress=end'
    exit 0 ;;
esac
# A real file of the asked length ("-t", else 1 s), so that the runner's output check finds what was planned.
# Made once per length and copied after.
length=1.000 previous=
for arg; do [ "$previous" = "-t" ] && length=$arg; previous=$arg; done
template=')" + (folder / "template-").string() +
                          R"('$length.mp4
if [ ! -f "$template" ]; then
  /usr/bin/ffmpeg -v error -y -f lavfi -i "testsrc=size=96x64:rate=25:duration=$length" \
    -f lavfi -i "sine=duration=$length" -c:v libx264 -preset ultrafast -c:a aac -shortest "$template.$$.mp4" &&
    mv "$template.$$.mp4" "$template"
fi
printf 'out_time_us=1000000\nspeed=1x\nprogress=end\n'
cp "$template" "$output"
)");
}

std::vector<int> FakeFfmpeg::started_pids() const {
  std::vector<int> pids;
  std::ifstream in(pids_);
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}

bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::vector<std::filesystem::path> temporary_outputs_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (execution::is_temporary_output_name(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

std::filesystem::path temporary_output_of(const std::filesystem::path& folder, const std::string& stem) {
  for (const auto& path : temporary_outputs_in(folder)) {
    if (path.filename().string().starts_with("." + stem + ".trackweld-")) return path;
  }
  return {};
}

nlohmann::json probe_report(const std::filesystem::path& file) {
  auto run = os::run_and_capture("/usr/bin/ffprobe",
                                 {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                  "-show_chapters", file.string()},
                                 kPatience);
  auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) throw std::runtime_error("ffprobe failed: " + captured.stderr_text);
  return nlohmann::json::parse(captured.stdout_text);
}

std::string stream_packets_hash(const std::filesystem::path& file, const std::string& stream) {
  auto run = os::run_and_capture("/usr/bin/ffmpeg",
                                 {"-v", "error", "-i", file.string(), "-map", stream, "-c", "copy", "-f", "streamhash",
                                  "-hash", "sha256", "-"},
                                 kPatience);
  auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) throw std::runtime_error("hashing failed: " + captured.stderr_text);
  return captured.stdout_text;
}

bool process_running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  auto close = stat.rfind(") ");
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

std::vector<int> still_running(const std::vector<int>& pids) {
  // A parent-death signal is sent as the parent goes; the child's own end follows soon after.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<int> running;
  do {
    running.clear();
    for (int pid : pids) {
      if (process_running(pid)) running.push_back(pid);
    }
    if (running.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return running;
}

}  // namespace trackweld::testing
