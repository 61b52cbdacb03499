#pragma once
// Runs one plan: its operations strictly one after another, one ffmpeg at a time, with progress and
// completion events, until the end or a cancel. Blocking; execute_plan runs it on the pool.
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
};

struct RunSummary {
  std::uint32_t success = 0;
  std::uint32_t failed = 0;
  std::uint32_t cancelled = 0;
  std::uint64_t duration_ms = 0;
};

// Emits operation-started/-progress/-completed for every operation and one execution-completed. An output
// that fails its check (execution/output_check.hpp) makes its operation fail; the file stays where it is.
// `before_completion`, when given, runs once the last operation has ended, just before execution-completed.
RunSummary run_plan(const RunRequest& request, EventBus& events, const std::function<void()>& before_completion = {});

}  // namespace trackweld::execution
