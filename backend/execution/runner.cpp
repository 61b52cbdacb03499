#include "execution/runner.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "execution/ffmpeg_args.hpp"
#include "execution/line_reader.hpp"
#include "execution/output_check.hpp"
#include "execution/progress.hpp"
#include "os/process.hpp"

namespace trackweld::execution {

namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

enum class OperationEnd { Success, Failed, Cancelled };

struct OperationResult {
  OperationEnd end;
  std::string error;  // for Failed
  std::optional<ordered_json> check = std::nullopt;  // the output check's description, when one was made
};

// A file's identity, so that two spellings of one path (or a hard link) compare equal.
using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// What is at a path, as far as telling "the same file, untouched" from anything else: identity, size and
// both change times (an open with O_TRUNC, as ffmpeg's "-y" does, keeps the inode but moves them).
struct PathState {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
  timespec changed;
  bool operator==(const PathState& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// The path itself (a symbolic link is not followed); none when nothing is there.
std::optional<PathState> path_state(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return PathState{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

ordered_json number_or_null(double value) { return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr); }

class PlanRun {
 public:
  PlanRun(const RunRequest& request, EventBus& events) : request_(request), events_(events) {
    for (const auto& op : request_.operations) {
      for (const auto* path : input_paths(op)) {
        if (auto id = identity_of(*path)) source_files_.insert(*id);
      }
    }
  }

  RunSummary run(const std::function<void()>& before_completion) {
    const auto started = std::chrono::steady_clock::now();
    const auto& operations = request_.operations;
    const std::size_t slots =
        std::clamp<std::size_t>(request_.simultaneous, 1, std::max<std::size_t>(operations.size(), 1));
    if (slots == 1) {
      // One at a time on the caller's thread, exactly as before operations could run side by side.
      run_slot(false);
    } else {
      TW_INFO(log_targets::runner,
              "execution " + request_.execution_id + ": " + std::to_string(slots) + " operations at once");
      std::vector<std::thread> threads;
      threads.reserve(slots);
      for (std::size_t i = 0; i < slots; ++i) {
        try {
          threads.emplace_back([this] { run_slot(true); });
        } catch (const std::system_error& e) {
          // The system gives no more threads: the run goes on with the slots it has (at least this one).
          TW_WARN(log_targets::runner,
                  "only " + std::to_string(i) + " of " + std::to_string(slots) + " operations at once: " + e.what());
          break;
        }
      }
      if (threads.empty()) run_slot(true);
      for (auto& thread : threads) thread.join();
    }
    // Every slot has ended: what was never started is cancelled, in plan order.
    for (std::size_t k = next_; k < operations.size(); ++k) complete(operations[k], {OperationEnd::Cancelled, {}});

    summary_.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    if (before_completion) before_completion();
    ordered_json summary = {{"success", summary_.success},
                            {"failed", summary_.failed},
                            {"cancelled", summary_.cancelled},
                            {"durationMs", summary_.duration_ms}};
    emit(event_names::execution_completed, {{"executionId", request_.execution_id}, {"summary", summary}});
    TW_INFO(log_targets::runner,
            "execution " + request_.execution_id + " finished — success=" + std::to_string(summary_.success) +
                " failed=" + std::to_string(summary_.failed) + " cancelled=" + std::to_string(summary_.cancelled) +
                " in " + std::to_string(summary_.duration_ms) + "ms");
    return summary_;
  }

 private:
  // One slot: takes the next operation in plan order, runs it to its end, reports it, until the plan is
  // through or cancelled. A cancelled operation ends the slot (the cancel is raised for all of them).
  void run_slot(bool beside_others) {
    const auto& operations = request_.operations;
    while (true) {
      std::size_t k = 0;
      {
        std::lock_guard lock(mutex_);
        if (request_.cancel->is_raised() || next_ >= operations.size()) return;
        k = next_++;
        if (beside_others) active_.emplace(k, paths_of(operations[k]));
      }
      const ReplacementOperation& op = operations[k];
      OperationResult result = beside_others ? run_beside_others(k, op) : run_operation(op);
      complete(op, result);
      if (beside_others) release(k);
      if (result.end == OperationEnd::Cancelled) return;
    }
  }

  // The paths an operation writes and reads, as written with "." and ".." resolved, so that two spellings
  // of one output compare equal before the file exists.
  struct OperationPaths {
    std::string output;
    std::vector<std::string> inputs;  // the video and every audio track
  };
  static OperationPaths paths_of(const ReplacementOperation& op) {
    auto key = [](const std::string& path) { return fs::path(path).lexically_normal().string(); };
    OperationPaths paths{key(op.output.full_path), {}};
    for (const auto* input : input_paths(op)) paths.inputs.push_back(key(*input));
    return paths;
  }

  // Whether operation k must wait for an earlier one that has not ended: one writes what the other writes
  // or reads. Only earlier ones count, so the earliest always goes on and no two wait for each other.
  bool waits_for_earlier(std::size_t k) const {
    const OperationPaths& mine = active_.at(k);
    auto reads = [](const OperationPaths& paths, const std::string& path) {
      return std::find(paths.inputs.begin(), paths.inputs.end(), path) != paths.inputs.end();
    };
    for (const auto& [j, theirs] : active_) {
      if (j >= k) break;
      if (theirs.output == mine.output || reads(mine, theirs.output) || reads(theirs, mine.output)) return true;
    }
    return false;
  }

  // Runs operation k while others run. Before it starts it waits while an earlier operation that has not
  // ended writes its output or one of its sources, or reads its output, so that these come about in plan
  // order as they would one at a time. An error thrown inside fails this operation only; the thread, and
  // the other operations, go on.
  OperationResult run_beside_others(std::size_t k, const ReplacementOperation& op) {
    OperationResult result{OperationEnd::Cancelled, {}};
    bool may_start = true;
    {
      std::unique_lock lock(mutex_);
      if (waits_for_earlier(k)) {
        TW_INFO(log_targets::runner, "operation " + op.id + " waits for an earlier operation that writes " +
                                         op.output.full_path + " or one of its sources, or reads its output");
        // Woken as each operation ends. A cancel ends the one waited for soon (its ffmpeg is killed), and so
        // this wait too; nothing is polled.
        operation_ended_.wait(lock, [&] { return !waits_for_earlier(k); });
        may_start = !request_.cancel->is_raised();
      }
    }
    if (may_start) {
      try {
        result = run_operation(op);
      } catch (const std::exception& e) {
        TW_ERROR(log_targets::runner, "operation " + op.id + " failed: " + e.what());
        result = {OperationEnd::Failed, std::string("Internal error: ") + e.what()};
      }
    }
    return result;
  }

  // Operation k has ended and been reported: those that wait for its paths may go on, so their started event
  // always comes after its completed one.
  void release(std::size_t k) {
    {
      std::lock_guard lock(mutex_);
      active_.erase(k);
    }
    operation_ended_.notify_all();
  }

  // Events go out one at a time whichever operation sends them, so a listener never sees two at once.
  void emit(const char* name, const ordered_json& payload) {
    std::lock_guard lock(emit_mutex_);
    try {
      events_.emit(name, payload);
    } catch (const std::exception& e) {
      // A listener that cannot take an event must not stop the run.
      TW_WARN(log_targets::runner, std::string("event not delivered: ") + e.what());
    }
  }

  void complete(const ReplacementOperation& op, const OperationResult& result) {
    ordered_json payload = {{"executionId", request_.execution_id}, {"operationId", op.id}};
    std::unique_lock lock(mutex_);
    switch (result.end) {
      case OperationEnd::Success:
        ++summary_.success;
        payload["status"] = "success";
        break;
      case OperationEnd::Failed:
        ++summary_.failed;
        payload["status"] = "failed";
        payload["error"] = result.error;
        break;
      case OperationEnd::Cancelled:
        ++summary_.cancelled;
        payload["status"] = "cancelled";
        break;
    }
    lock.unlock();
    if (result.check) payload["check"] = *result.check;
    emit(event_names::operation_completed, payload);
  }

  // ffmpeg's "-y" would truncate a source before reading it: an output that is one of the plan's
  // sources (under any spelling of its path) is refused before anything starts.
  bool overwrites_a_source(const ReplacementOperation& op) const {
    auto output = identity_of(op.output.full_path);
    if (!output) return false;
    if (source_files_.contains(*output)) return true;
    return output == identity_of(op.source.video.path) || output == identity_of(op.source.audio.path);
  }

  OperationResult run_operation(const ReplacementOperation& op) {
    // A cancel removes the output only when this run made or changed it: a file already there (an earlier
    // good output) that ffmpeg has not opened yet stays.
    const std::optional<PathState> output_before = path_state(op.output.full_path);
    // ffmpeg reads a relative name such as "-f" or "pipe:1" as an option or a protocol, not as a file.
    std::vector<const std::string*> paths = input_paths(op);
    paths.push_back(&op.output.full_path);
    for (const auto* path : paths) {
      if (!fs::path(*path).is_absolute()) return {OperationEnd::Failed, "Not an absolute path: " + *path};
    }
    if (overwrites_a_source(op)) {
      return {OperationEnd::Failed, "Output would overwrite a source file: " + op.output.full_path};
    }
    fs::path parent = fs::path(op.output.full_path).parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return {OperationEnd::Failed, "Cannot create output dir: " + ec.message()};
    }
    std::vector<std::string> args = build_ffmpeg_args(op);
    TW_DEBUG(log_targets::runner, "ffmpeg args: " + args_log_text(args));
    os::SpawnOptions options;
    options.program = request_.ffmpeg;
    options.args = std::move(args);
    auto spawned = os::ChildProcess::spawn(options);
    if (auto* ec = std::get_if<std::error_code>(&spawned)) {
      return {OperationEnd::Failed, "Failed to spawn ffmpeg: " + ec->message()};
    }
    auto& child = std::get<os::ChildProcess>(spawned);
    emit(event_names::operation_started,
         {{"executionId", request_.execution_id}, {"operationId", op.id}, {"output", op.output.filename}});
    return watch(op, child, output_before);
  }

  void take_diagnostic(std::string_view raw, std::vector<std::string>& diagnostics) {
    std::string line(text::trim(utf8::lossy(raw)));
    if (line.empty()) return;
    TW_DEBUG(log_targets::runner, "ffmpeg stderr: " + line);
    diagnostics.push_back(std::move(line));
  }

  void take_progress(std::string_view raw, const ReplacementOperation& op, ProgressParser& parser) {
    auto sample = parser.feed(raw);
    if (!sample) return;
    ordered_json speed = sample->speed ? number_or_null(*sample->speed) : ordered_json(nullptr);
    emit(event_names::operation_progress, {{"executionId", request_.execution_id},
                                           {"operationId", op.id},
                                           {"percent", number_or_null(sample->percent)},
                                           {"currentTime", number_or_null(sample->current_time_sec)},
                                           {"speed", speed}});
  }

  // ffmpeg exits 0 even when the last writes of the output failed (a full disk: "Error writing trailer of
  // out.mp4: No space left on device"), leaving a truncated file. Those lines mean the output is not whole.
  static bool output_written_whole(const std::vector<std::string>& diagnostics) {
    for (const auto& line : diagnostics) {
      if (line.starts_with("Error writing trailer") || line.starts_with("Error closing file") ||
          line.starts_with("av_interleaved_write_frame():")) {
        return false;
      }
    }
    return true;
  }

  static std::string failure_text(const std::vector<std::string>& diagnostics) {
    if (diagnostics.empty()) return "ffmpeg failed";
    std::string text;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) text += (i ? "\n" : "") + diagnostics[i];
    return text;
  }

  // The three-way wait: progress lines, diagnostic lines and the cancel signal, whichever comes first.
  OperationResult watch(const ReplacementOperation& op, os::ChildProcess& child,
                        const std::optional<PathState>& output_before) {
    LineReader progress_stream(child.stdout_fd());
    LineReader diagnostic_stream(child.stderr_fd());
    ProgressParser parser(op.effective_duration_sec);
    std::vector<std::string> diagnostics;
    std::vector<std::string> lines;
    while (true) {
      if (request_.cancel->is_raised()) return kill_and_remove(op, child, output_before);
      pollfd fds[3] = {{child.stdout_fd(), POLLIN, 0},
                       {diagnostic_stream.is_open() ? child.stderr_fd() : -1, POLLIN, 0},
                       {request_.cancel->wait_fd(), POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) continue;  // EINTR
      if (fds[1].revents != 0) {
        lines.clear();
        diagnostic_stream.read_some(lines);
        for (const auto& line : lines) take_diagnostic(line, diagnostics);
      }
      if (fds[0].revents != 0) {
        lines.clear();
        auto state = progress_stream.read_some(lines);
        for (const auto& line : lines) take_progress(line, op, parser);
        if (state == LineReader::State::Ended) break;
        if (state == LineReader::State::Failed) {
          TW_ERROR(log_targets::runner, "ffmpeg stdout read error: " + progress_stream.error().message());
          return {OperationEnd::Failed, failure_text(diagnostics)};
        }
      }
    }
    return finish(op, child, diagnostic_stream, diagnostics);
  }

  // The progress stream has ended: ffmpeg is on its way out. Read the last diagnostics, then its exit.
  OperationResult finish(const ReplacementOperation& op, os::ChildProcess& child, LineReader& diagnostic_stream,
                         std::vector<std::string>& diagnostics) {
    std::vector<std::string> lines;
    while (diagnostic_stream.is_open()) {
      pollfd fds[2] = {{child.stderr_fd(), POLLIN, 0}, {request_.cancel->wait_fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // A cancel here does not stop the operation (its output is complete); it only stops waiting for
      // a diagnostic stream that something else may still hold open.
      if (fds[0].revents == 0 && (fds[1].revents & POLLIN)) break;
      lines.clear();
      diagnostic_stream.read_some(lines);
      for (const auto& line : lines) take_diagnostic(line, diagnostics);
    }
    child.close_stderr();
    os::ExitStatus status = child.wait();
    if (os::exited_cleanly(status)) {
      if (!output_written_whole(diagnostics)) {
        TW_ERROR(log_targets::runner, "ffmpeg exited 0 but could not finish writing " + op.output.filename + ":\n" +
                                          failure_text(diagnostics));
        return {OperationEnd::Failed, failure_text(diagnostics)};
      }
      return check_output(op);
    }
    if (auto* failed = std::get_if<os::WaitFailed>(&status)) {
      TW_ERROR(log_targets::runner, "ffmpeg wait error: the exit status could not be collected (" +
                                        std::system_category().message(failed->error) + ")");
      return {OperationEnd::Failed, failure_text(diagnostics)};
    }
    std::string joined;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) joined += (i ? "\n" : "") + diagnostics[i];
    TW_ERROR(log_targets::runner, "ffmpeg exited " + os::exit_code_text(status) + ":\n" + joined);
    return {OperationEnd::Failed, failure_text(diagnostics)};
  }

  // ffmpeg said the output is whole; its probe says whether it holds what was planned.
  OperationResult check_output(const ReplacementOperation& op) {
    if (!request_.ffprobe) {
      return {OperationEnd::Success, {}, check_json({CheckOutcome::Status::Unchecked, {}, "no ffprobe was found"})};
    }
    const auto started = std::chrono::steady_clock::now();
    CheckOutcome outcome = run_output_check(*request_.ffprobe, op);
    const auto spent =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    // Its cost beside the operation's is measured from this line (bench/output_check_cost.py).
    TW_DEBUG(log_targets::runner, "output check of " + op.output.filename + " took " + std::to_string(spent) + " us");
    switch (outcome.status) {
      case CheckOutcome::Status::Passed: break;
      case CheckOutcome::Status::Unchecked:
        TW_WARN(log_targets::runner, "output not checked: " + op.output.filename + ": " + outcome.note);
        break;
      case CheckOutcome::Status::Failed: {
        std::string reason = check_failure_text(outcome);
        TW_ERROR(log_targets::runner, "output check failed for " + op.output.filename + ": " + reason);
        return {OperationEnd::Failed, reason, check_json(outcome)};
      }
    }
    return {OperationEnd::Success, {}, check_json(outcome)};
  }

  OperationResult kill_and_remove(const ReplacementOperation& op, os::ChildProcess& child,
                                  const std::optional<PathState>& output_before) {
    child.kill();
    child.wait();
    std::error_code ec;
    auto now = path_state(op.output.full_path);
    if (now && now != output_before) {
      fs::remove(op.output.full_path, ec);
      if (ec)
        TW_WARN(log_targets::runner, "Could not remove partial output " + op.output.full_path + ": " + ec.message());
    }
    return {OperationEnd::Cancelled, {}};
  }

  const RunRequest& request_;
  EventBus& events_;
  std::set<FileIdentity> source_files_;  // read only once the run has started

  std::mutex mutex_;  // guards next_, summary_ and active_
  std::size_t next_ = 0;  // the next operation to start, in plan order
  RunSummary summary_;
  // Several at once: the paths of each operation taken and not ended yet (at most one per slot), by its
  // place in the plan.
  std::map<std::size_t, OperationPaths> active_;
  std::condition_variable operation_ended_;
  std::mutex emit_mutex_;
};

}  // namespace

std::uint32_t simultaneous_for(std::uint32_t asked) {
  if (asked > 0) return asked;
  return std::clamp<std::uint32_t>(os::usable_cores(), 1, 4);
}

RunSummary run_plan(const RunRequest& request, EventBus& events, const std::function<void()>& before_completion) {
  return PlanRun(request, events).run(before_completion);
}

}  // namespace trackweld::execution
