#pragma once
// The reading side of the run journals: at start-up, the journals of runs whose process is gone are read,
// the temporary outputs of their operations that never ended are removed, and what they finished is added
// to a notice that the page takes once ("The last run was interrupted: N outputs were finished, M were not").
//
// A journal is `<app data>/runs/run-<pid>-<16 hex>.jsonl`, one JSON object a line:
//   {"kind":"run","executionId":S,"pid":N,"processStart":S,"operations":N,"startedAt":S}   (first)
//   {"kind":"started","operationId":S,"output":FINAL_PATH,"temporary":TEMP_PATH}
//   {"kind":"ended","operationId":S,"status":"success"|"failed"|"cancelled"|"skipped"}
// and is removed by its run as it ends. The notice is `<app data>/runs/interrupted.json`,
// {"finished":N,"unfinished":M}, summed over every interrupted run not yet told.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/app_error.hpp"
#include "core/command_table.hpp"

namespace trackweld::execution {

struct InterruptedRuns {
  std::uint64_t finished = 0;
  std::uint64_t unfinished = 0;
  bool operator==(const InterruptedRuns&) const = default;
};

// What one start reads at most. A journal past a bound is set aside unread; journals past the count wait
// for the next start.
struct JournalLimits {
  std::uint64_t max_journal_bytes = 256ull << 20;
  std::size_t max_line_bytes = 64 << 10;
  std::size_t max_journals = 1000;
};

// The journal folder inside the application data folder.
std::filesystem::path runs_folder(const std::filesystem::path& app_dir);

// Reads every journal in `runs_dir` whose process is gone (no such pid, a zombie, or a pid now held by a
// process started at another time): removes each temporary of an operation started and not ended (only a
// regular file whose name is a temporary output's, in its output's folder), adds the run's counts to the
// notice, removes the journal. A journal that does not read as one is renamed `<name>.bad`, with a warning.
// Journals of live processes are left alone. Returns what was added to the notice.
InterruptedRuns finish_interrupted_runs(const std::filesystem::path& runs_dir, const JournalLimits& limits = {});

// The notice, removed as it is taken; none when there is none.
Result<std::optional<InterruptedRuns>> take_interrupted_run(const std::filesystem::path& runs_dir);

// take_interrupted_run: {} → {"finished":N,"unfinished":M} or null.
void register_run_journal_commands(CommandTable& table);

}  // namespace trackweld::execution
