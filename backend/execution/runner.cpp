#include "execution/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "execution/diagnostic_tail.hpp"
#include "execution/ffmpeg_args.hpp"
#include "execution/line_reader.hpp"
#include "execution/output_check.hpp"
#include "execution/output_names.hpp"
#include "execution/progress.hpp"
#include "execution/run_journal.hpp"
#include "os/process.hpp"

namespace trackweld::execution {

namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

enum class OperationEnd { Success, Failed, Cancelled, Skipped };

struct OperationResult {
  OperationEnd end;
  std::string error;  // for Failed
  std::optional<ordered_json> check = std::nullopt;  // the output check's description, when one was made
  std::string failed_output = {};  // where an output that failed its check was kept
  // A failed operation that started ffmpeg: the command as run and the last lines ffmpeg said, for the report
  // a user copies (both bounded, below).
  std::vector<std::string> ffmpeg_args = {};
  std::vector<std::string> diagnostics = {};
};

// What a failed operation's event carries of its ffmpeg run is kept small whatever the plan and ffmpeg make of
// it: the last few lines (the whole tail is in the error and the log), and the command up to 64 KiB.
constexpr std::size_t reported_diagnostic_lines = 20;
constexpr std::size_t reported_argument_bytes = 64 * 1024;

// The program and its arguments, those past the byte limit replaced by one "… N more arguments not shown".
std::vector<std::string> reported_command(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> command;
  std::size_t bytes = program.size();
  command.push_back(program);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (bytes + args[i].size() > reported_argument_bytes) {
      const std::size_t left = args.size() - i;
      command.push_back("… " + std::to_string(left) + (left == 1 ? " more argument" : " more arguments") +
                        " not shown");
      break;
    }
    bytes += args[i].size();
    command.push_back(args[i]);
  }
  return command;
}

// A file's identity, so that two spellings of one path (or a hard link) compare equal.
using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// A path as a file: its real path (every symbolic link of its folders, and of the file when it exists,
// resolved; "." and ".." gone) and, when a file is there, its device and inode.
struct PathKey {
  std::string real;
  std::optional<FileIdentity> file;
};

PathKey key_of(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::path(path), ec);
  if (ec) real = fs::path(path).lexically_normal();
  return {real.string(), identity_of(path)};
}

bool same_file(const PathKey& a, const PathKey& b) {
  return a.real == b.real || (a.file && b.file && *a.file == *b.file);
}

// Where the output's bytes go: its path, or, when that is a symbolic link, the file it points to (as ffmpeg
// writing straight to the name always did), so that the temporary file is made and renamed beside that file.
std::string write_target(const std::string& output) {
  struct stat info{};
  if (::lstat(output.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return output;
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::path(output), ec);
  return ec ? output : target.string();
}

// Every output that an execution of this process is writing, whichever execution: a second execution that
// would write one of them is refused. Waiting for another plan, which may run long or be stopped, would hold
// this one's slot for nothing, and the user learns of the clash at once.
class OutputsBeingWritten {
 public:
  struct Holder {
    std::string execution_id;
    std::string output;
  };
  // None when the output is now this run's (ticket set); else who holds it.
  std::optional<Holder> claim(const PathKey& key, const void* run, const std::string& execution_id,
                              const std::string& output, std::uint64_t& ticket) {
    std::lock_guard lock(mutex_);
    for (const auto& [number, entry] : entries_) {
      if (entry.run != run && same_file(entry.key, key)) return entry.holder;
    }
    ticket = ++next_;
    entries_.emplace(ticket, Entry{key, run, {execution_id, output}});
    return std::nullopt;
  }
  void release(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    entries_.erase(ticket);
  }

 private:
  struct Entry {
    PathKey key;
    const void* run;
    Holder holder;
  };
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_ = 0;
};

OutputsBeingWritten& outputs_being_written() {
  static OutputsBeingWritten registry;
  return registry;
}

class OutputClaim {
 public:
  explicit OutputClaim(std::uint64_t ticket) : ticket_(ticket) {}
  ~OutputClaim() { outputs_being_written().release(ticket_); }
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;

 private:
  std::uint64_t ticket_;
};

// Whether the child has ended, without reaping it (ChildProcess::wait does that).
bool has_ended(const os::ChildProcess& child) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// A process that has closed its pipes is not quite ended yet: after a cancel, this long is left to it.
constexpr int ending_grace_ms = 500;

// Waits until the child ends, or, once the cancel is raised, at most ending_grace_ms more; true when it has
// ended. Where the kernel gives no process descriptor, the child's state is looked at every 20 ms.
bool ends_unless_cancelled(const os::ChildProcess& child, const CancelSignal& cancel) {
  const int process_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool ended = false;
  while (!(ended = has_ended(child))) {
    int timeout = process_fd >= 0 ? -1 : 20;
    if (!deadline && cancel.is_raised()) {
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ending_grace_ms);
    }
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = timeout < 0 ? static_cast<int>(left.count()) : std::min<int>(timeout, static_cast<int>(left.count()));
    }
    pollfd fds[2] = {{process_fd, POLLIN, 0}, {deadline ? -1 : cancel.wait_fd(), POLLIN, 0}};
    ::poll(fds, 2, timeout);
  }
  if (process_fd >= 0) ::close(process_fd);
  return ended;
}

void remove_file(const std::string& path, const char* what) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) TW_WARN(log_targets::runner, std::string("could not remove ") + what + " " + path + ": " + ec.message());
}

// The whole file reaches the disk, then takes the final name in one step (same folder), and then the folder's
// entry reaches the disk too. A failure leaves the final name as it was.
std::optional<std::string> put_in_place(const std::string& temporary, const std::string& final_path) {
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("Cannot open the written output: ") + std::strerror(errno);
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return std::string("Cannot write the output to disk: ") + std::strerror(error);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
    return std::string("Cannot give the output its name: ") + std::strerror(errno);
  }
  const fs::path folder = fs::path(final_path).parent_path();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (::fsync(dir) != 0) TW_WARN(log_targets::runner, "could not sync the folder of " + final_path);
    ::close(dir);
  }
  return std::nullopt;
}

const char* status_name(OperationEnd end) {
  switch (end) {
    case OperationEnd::Success: return "success";
    case OperationEnd::Failed: return "failed";
    case OperationEnd::Cancelled: return "cancelled";
    case OperationEnd::Skipped: return "skipped";
  }
  return "failed";
}

// What ffmpeg said, kept within bounds, and how much of it the debug log has had.
struct Diagnostics {
  DiagnosticTail tail;
  std::uint64_t logged = 0;
};
// ffmpeg's diagnostics go to the debug log as they come, up to this many lines per operation.
constexpr std::uint64_t max_logged_diagnostics = 1000;

ordered_json number_or_null(double value) { return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr); }

class PlanRun {
 public:
  PlanRun(const RunRequest& request, EventBus& events)
      : request_(request),
        events_(events),
        journal_(request.journal_folder, request.execution_id, request.operations.size()) {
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
                            {"skipped", summary_.skipped},
                            {"durationMs", summary_.duration_ms}};
    // Every operation has ended and left no temporary file: the journal goes before anyone hears of the end (a
    // caller may exit on hearing it).
    journal_.finish();
    emit(event_names::execution_completed, {{"executionId", request_.execution_id}, {"summary", summary}});
    TW_INFO(log_targets::runner,
            "execution " + request_.execution_id + " finished — success=" + std::to_string(summary_.success) +
                " failed=" + std::to_string(summary_.failed) + " cancelled=" + std::to_string(summary_.cancelled) +
                " skipped=" + std::to_string(summary_.skipped) + " in " + std::to_string(summary_.duration_ms) + "ms");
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

  // The files an operation writes and reads, so that two spellings of one output (a folder's symbolic link,
  // "..", a hard link) compare equal.
  struct OperationPaths {
    PathKey output;
    std::vector<PathKey> inputs;  // the video and every audio track
  };
  static OperationPaths paths_of(const ReplacementOperation& op) {
    OperationPaths paths{key_of(op.output.full_path), {}};
    for (const auto* input : input_paths(op)) paths.inputs.push_back(key_of(*input));
    return paths;
  }

  // Whether operation k must wait for an earlier one that has not ended: one writes what the other writes
  // or reads. Only earlier ones count, so the earliest always goes on and no two wait for each other.
  bool waits_for_earlier(std::size_t k) const {
    const OperationPaths& mine = active_.at(k);
    auto reads = [](const OperationPaths& paths, const PathKey& path) {
      return std::any_of(paths.inputs.begin(), paths.inputs.end(),
                         [&](const PathKey& input) { return same_file(input, path); });
    };
    for (const auto& [j, theirs] : active_) {
      if (j >= k) break;
      if (same_file(theirs.output, mine.output) || reads(mine, theirs.output) || reads(theirs, mine.output)) {
        return true;
      }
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
      case OperationEnd::Success: ++summary_.success; break;
      case OperationEnd::Failed: ++summary_.failed; break;
      case OperationEnd::Cancelled: ++summary_.cancelled; break;
      case OperationEnd::Skipped: ++summary_.skipped; break;
    }
    lock.unlock();
    payload["status"] = status_name(result.end);
    if (result.end == OperationEnd::Failed) payload["error"] = result.error;
    payload["outputPath"] = op.output.full_path;
    if (!result.failed_output.empty()) payload["failedOutputPath"] = result.failed_output;
    if (result.check) payload["check"] = *result.check;
    if (!result.ffmpeg_args.empty()) {
      ordered_json args = ordered_json::array();
      for (const auto& arg : result.ffmpeg_args) args.push_back(utf8::lossy(arg));
      payload["ffmpegArgs"] = std::move(args);
    }
    if (result.end == OperationEnd::Failed && !result.ffmpeg_args.empty()) {
      ordered_json said = ordered_json::array();
      for (const auto& line : result.diagnostics) said.push_back(line);
      payload["diagnostics"] = std::move(said);
    }
    journal_.ended(op.id, status_name(result.end));
    emit(event_names::operation_completed, payload);
  }

  // An output that is one of the plan's sources (under any spelling of its path) is refused before anything
  // starts: the output would take the source's name.
  bool overwrites_a_source(const ReplacementOperation& op) const {
    auto output = identity_of(op.output.full_path);
    if (!output) return false;
    if (source_files_.contains(*output)) return true;
    const auto paths = input_paths(op);
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string* path) { return output == identity_of(*path); });
  }

  OperationResult run_operation(const ReplacementOperation& op) {
    // ffmpeg reads a relative name such as "-f" or "pipe:1" as an option or a protocol, not as a file.
    std::vector<const std::string*> paths = input_paths(op);
    paths.push_back(&op.output.full_path);
    for (const auto* path : paths) {
      if (!fs::path(*path).is_absolute()) return {OperationEnd::Failed, "Not an absolute path: " + *path};
    }
    if (overwrites_a_source(op)) {
      return {OperationEnd::Failed, "Output would overwrite a source file: " + op.output.full_path};
    }
    const std::string final_path = write_target(op.output.full_path);
    std::uint64_t ticket = 0;
    if (auto holder = outputs_being_written().claim(key_of(final_path), this, request_.execution_id,
                                                    op.output.full_path, ticket)) {
      TW_WARN(log_targets::runner,
              "operation " + op.id + " refused: execution " + holder->execution_id + " is writing " + holder->output);
      return {OperationEnd::Failed,
              "Another run (execution " + holder->execution_id + ") is writing this output: " + op.output.full_path};
    }
    OutputClaim claim(ticket);
    if (request_.existing_outputs == ExistingOutputs::SkipComplete) {
      if (auto kept = keep_if_complete(op, final_path)) return std::move(*kept);
    }
    const fs::path parent = fs::path(final_path).parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return {OperationEnd::Failed, "Cannot create output dir: " + ec.message()};
    }
    const std::string temporary = temporary_output_path(final_path);
    // However the operation ends (an error thrown included), its temporary name is gone by then: renamed, kept
    // as failed, or removed here.
    struct TemporaryGoes {
      const std::string& path;
      ~TemporaryGoes() { remove_file(path, "the unfinished output"); }
    } temporary_goes{temporary};
    std::vector<std::string> args = build_ffmpeg_args(op, temporary);
    TW_DEBUG(log_targets::runner, "ffmpeg args: " + args_log_text(args));
    journal_.started(op.id, op.output.full_path, temporary);
    Diagnostics diagnostics;
    // The command as it ran, for the delivery report and a failure's details; a failure also gets the last of what
    // ffmpeg said.
    auto with_record = [&](OperationResult result) {
      if (result.end == OperationEnd::Failed || result.end == OperationEnd::Success) {
        result.ffmpeg_args = reported_command(request_.ffmpeg.string(), args);
      }
      if (result.end == OperationEnd::Failed)
        result.diagnostics = diagnostics.tail.last_lines(reported_diagnostic_lines);
      return result;
    };
    os::SpawnOptions options;
    options.program = request_.ffmpeg;
    options.args = args;
    auto spawned = os::ChildProcess::spawn(options);
    if (auto* ec = std::get_if<std::error_code>(&spawned)) {
      return with_record({OperationEnd::Failed, "Failed to spawn ffmpeg: " + ec->message()});
    }
    auto& child = std::get<os::ChildProcess>(spawned);
    emit(event_names::operation_started,
         {{"executionId", request_.execution_id}, {"operationId", op.id}, {"output", op.output.filename}});
    OperationResult result = watch(op, child, temporary, diagnostics);
    if (result.end != OperationEnd::Success) return with_record(std::move(result));
    return with_record(check_and_put_in_place(op, temporary, final_path));
  }

  // "Skip when complete": a regular file already at the output's name that passes the output check for this
  // operation is kept as it is. Anything else there is replaced, as ever only once the new output is whole.
  std::optional<OperationResult> keep_if_complete(const ReplacementOperation& op, const std::string& final_path) {
    struct stat info{};
    if (::stat(final_path.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
      TW_INFO(log_targets::runner, "existing output " + op.output.full_path + " is not a regular file: replaced");
      return std::nullopt;
    }
    if (!request_.ffprobe) {
      TW_INFO(log_targets::runner,
              "existing output " + op.output.full_path + " cannot be checked without ffprobe: replaced");
      return std::nullopt;
    }
    CheckOutcome outcome = run_output_check(*request_.ffprobe, op, final_path);
    if (outcome.status == CheckOutcome::Status::Passed) {
      TW_INFO(log_targets::runner, "operation " + op.id + " skipped: " + op.output.full_path + " is complete");
      return OperationResult{OperationEnd::Skipped, {}, check_json(outcome)};
    }
    TW_INFO(log_targets::runner,
            "existing output " + op.output.full_path + " is replaced: " +
                (outcome.status == CheckOutcome::Status::Failed ? check_failure_text(outcome)
                                                                : "it could not be checked (" + outcome.note + ")"));
    return std::nullopt;
  }

  void take_diagnostic(std::string_view raw, Diagnostics& diagnostics) {
    const std::string* line = diagnostics.tail.take(raw);
    if (!line || !log_enabled(LogLevel::Debug)) return;
    if (diagnostics.logged < max_logged_diagnostics) {
      TW_DEBUG(log_targets::runner, "ffmpeg stderr: " + *line);
    } else if (diagnostics.logged == max_logged_diagnostics) {
      TW_DEBUG(log_targets::runner, "ffmpeg stderr: further lines are not logged as they come");
    }
    ++diagnostics.logged;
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

  // The three-way wait: progress lines, diagnostic lines and the cancel signal, whichever comes first.
  // Success here only means that ffmpeg wrote its output whole; the check comes after.
  OperationResult watch(const ReplacementOperation& op, os::ChildProcess& child, const std::string& temporary,
                        Diagnostics& diagnostics) {
    LineReader progress_stream(child.stdout_fd());
    LineReader diagnostic_stream(child.stderr_fd());
    ProgressParser parser(op.effective_duration_sec);
    // ffmpeg names the file it writes; the user knows it by the output's name.
    diagnostics.tail.replace_in_lines(temporary, op.output.full_path);
    std::vector<std::string> lines;
    while (true) {
      if (request_.cancel->is_raised()) return kill(child);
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
          child.kill();
          child.wait();
          return {OperationEnd::Failed, diagnostics.tail.text()};
        }
      }
    }
    return finish(op, child, diagnostic_stream, diagnostics);
  }

  // The progress stream has ended: ffmpeg is on its way out. Read the last diagnostics, then its exit. A
  // cancel while ffmpeg still runs (stuck closing its output, as on a network share) kills it, and its output
  // is not whole. Once ffmpeg has ended, a cancel only stops the wait for a diagnostic stream that something
  // else may still hold open.
  OperationResult finish(const ReplacementOperation& op, os::ChildProcess& child, LineReader& diagnostic_stream,
                         Diagnostics& diagnostics) {
    std::vector<std::string> lines;
    while (diagnostic_stream.is_open()) {
      pollfd fds[2] = {{child.stderr_fd(), POLLIN, 0}, {request_.cancel->wait_fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents == 0 && (fds[1].revents & POLLIN)) {
        if (!ends_unless_cancelled(child, *request_.cancel)) return kill(child);
        break;
      }
      lines.clear();
      diagnostic_stream.read_some(lines);
      for (const auto& line : lines) take_diagnostic(line, diagnostics);
    }
    child.close_stderr();
    if (!ends_unless_cancelled(child, *request_.cancel)) {
      TW_WARN(log_targets::runner, "ffmpeg had not ended after writing " + op.output.filename + " when cancelled");
      return kill(child);
    }
    os::ExitStatus status = child.wait();
    const std::string said = diagnostics.tail.text();
    if (os::exited_cleanly(status)) {
      // ffmpeg exits 0 even when the last writes of the output failed (a full disk: "Error writing trailer of
      // out.mp4: No space left on device"), leaving a truncated file.
      if (diagnostics.tail.output_unfinished()) {
        TW_ERROR(log_targets::runner,
                 "ffmpeg exited 0 but could not finish writing " + op.output.filename + ":\n" + said);
        return {OperationEnd::Failed, said};
      }
      return {OperationEnd::Success, {}};
    }
    if (auto* failed = std::get_if<os::WaitFailed>(&status)) {
      TW_ERROR(log_targets::runner, "ffmpeg wait error: the exit status could not be collected (" +
                                        std::system_category().message(failed->error) + ")");
      return {OperationEnd::Failed, said};
    }
    TW_ERROR(log_targets::runner, "ffmpeg exited " + os::exit_code_text(status) + ":\n" + diagnostics.tail.text(""));
    return {OperationEnd::Failed, said};
  }

  // ffmpeg said the output is whole; its probe says whether it holds what was planned. A passed (or, with no
  // ffprobe, unchecked) output takes its name; a failed one is kept beside it as "<stem>.failed.<ext>".
  OperationResult check_and_put_in_place(const ReplacementOperation& op, const std::string& temporary,
                                         const std::string& final_path) {
    OperationResult result = check_output(op, temporary);
    if (result.end == OperationEnd::Failed) {
      const std::string failed = failed_output_path(final_path);
      if (::rename(temporary.c_str(), failed.c_str()) == 0) {
        result.failed_output = failed;
      } else {
        TW_WARN(log_targets::runner, "could not keep the failed output as " + failed + ": " + std::strerror(errno));
        remove_file(temporary, "the failed output");
      }
      return result;
    }
    if (auto error = put_in_place(temporary, final_path)) {
      TW_ERROR(log_targets::runner, *error + ": " + op.output.full_path);
      remove_file(temporary, "the written output");
      return {OperationEnd::Failed, *error};
    }
    return result;
  }

  OperationResult check_output(const ReplacementOperation& op, const std::string& written) {
    if (!request_.ffprobe) {
      return {OperationEnd::Success, {}, check_json({CheckOutcome::Status::Unchecked, {}, "no ffprobe was found"})};
    }
    const auto started = std::chrono::steady_clock::now();
    CheckOutcome outcome = run_output_check(*request_.ffprobe, op, written);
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

  // A cancel: ffmpeg is stopped; the caller removes its temporary file.
  static OperationResult kill(os::ChildProcess& child) {
    child.kill();
    child.wait();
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
  RunJournal journal_;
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
