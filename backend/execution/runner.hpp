#pragma once
// Runs one plan: up to `simultaneous` operations at once (one ffmpeg each), taken in plan order, the next
// started as soon as one ends, with progress and completion events, until the end or a cancel. Blocking;
// execute_plan runs it on the pool, and with more than one at once each running operation has a thread of
// its own for the run's length.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel_signal.hpp"
#include "core/events.hpp"
#include "execution/plan.hpp"

namespace trackweld::execution {

struct RunRequest {
  std::string execution_id;
  std::vector<ReplacementOperation> operations;
  std::filesystem::path ffmpeg;  // the exact file that passed the tool check
  std::shared_ptr<CancelSignal> cancel;
  // The ffprobe that checks each output ffmpeg reports as written; none leaves the outputs unchecked.
  std::optional<std::filesystem::path> ffprobe = std::nullopt;
  // How many operations run at once (at least 1; see simultaneous_for).
  std::uint32_t simultaneous = 1;
  // What becomes of a file already at an output's name.
  ExistingOutputs existing_outputs = ExistingOutputs::Replace;
  // Where the run journal goes (execution/run_journal.hpp); none keeps none.
  std::optional<std::filesystem::path> journal_folder = std::nullopt;
};

// The number a plan's "simultaneousOperations" stands for: 0 ("auto") is the cores this process may run on
// (os::usable_cores), at most 4;
// anything else as asked. Never below 1.
std::uint32_t simultaneous_for(std::uint32_t asked);

struct RunSummary {
  std::uint32_t success = 0;
  std::uint32_t failed = 0;
  std::uint32_t cancelled = 0;
  std::uint32_t skipped = 0;
  std::uint64_t duration_ms = 0;
};

// Emits operation-started/-progress/-completed for every operation and one execution-completed. Each ffmpeg
// writes a temporary file beside its output (execution/output_names.hpp), which is renamed over the output's name
// only once ffmpeg has ended well and the output check (execution/output_check.hpp) has passed: whatever was at
// that name stays untouched until then. A cancel or a failure removes the temporary file; an output that fails
// its check is kept as "<stem>.failed.<ext>" and its operation fails. With ExistingOutputs::SkipComplete an
// output already there that passes the check for its operation is kept as it is, and the operation is
// "skipped". No two executions running at once write one file: the second is refused, naming the first.
// With several at once the events of the running operations interleave (each operation's own stay in
// order: started, progress, completed), operations are taken in plan order and complete as they end; a
// cancel stops every running ffmpeg, and the operations not taken yet are reported cancelled in plan order.
// Two running operations never write one output file: an operation that writes what an earlier one not yet
// ended writes or reads, or reads what it writes, waits until that one has ended, as one at a time would.
// Paths are compared as files: by their real path (symbolic links resolved) and, where a file exists, by its
// device and inode (a hard link).
// `before_completion`, when given, runs once the last operation has ended, just before execution-completed.
RunSummary run_plan(const RunRequest& request, EventBus& events, const std::function<void()>& before_completion = {});

}  // namespace trackweld::execution
