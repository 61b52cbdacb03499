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
};

// The number a plan's "simultaneousOperations" stands for: 0 ("auto") is the cores this process may run on
// (os::usable_cores), at most 4;
// anything else as asked. Never below 1.
std::uint32_t simultaneous_for(std::uint32_t asked);

struct RunSummary {
  std::uint32_t success = 0;
  std::uint32_t failed = 0;
  std::uint32_t cancelled = 0;
  std::uint64_t duration_ms = 0;
};

// Emits operation-started/-progress/-completed for every operation and one execution-completed. An output
// that fails its check (execution/output_check.hpp) makes its operation fail; the file stays where it is.
// With several at once the events of the running operations interleave (each operation's own stay in
// order: started, progress, completed), operations are taken in plan order and complete as they end; a
// cancel stops every running ffmpeg, and the operations not taken yet are reported cancelled in plan order.
// Two running operations never write one output path: an operation that writes what an earlier one not yet
// ended writes or reads, or reads what it writes, waits until that one has ended, as one at a time would.
// `before_completion`, when given, runs once the last operation has ended, just before execution-completed.
RunSummary run_plan(const RunRequest& request, EventBus& events, const std::function<void()>& before_completion = {});

}  // namespace trackweld::execution
