#pragma once
// The journal of a running execution, so that the next start of the program can tell a run that did not end
// (the program killed, the machine down) and remove the temporary outputs it left. One file per execution,
// `<folder>/run-<pid>-<16 hex>.jsonl`, one JSON object per line, each appended with one write() and then
// fdatasync(): the run ("kind": "run", with the process's start time so that a reused pid is told apart), each
// operation "started" (its final and its temporary path, before ffmpeg starts) and "ended" (its status, once
// its temporary file has been renamed, removed or kept as failed). The file is removed when the run has ended.
// A journal that cannot be written (a read-only folder, a full disk) is logged once and never fails the run.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace trackweld::execution {

class RunJournal {
 public:
  // folder: where to write (created when missing); none keeps no journal.
  RunJournal(const std::optional<std::filesystem::path>& folder, const std::string& execution_id,
             std::size_t operations);
  ~RunJournal() { finish(); }
  // The run has ended: the file is removed. Nothing is written after.
  void finish();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  void started(const std::string& operation_id, const std::string& output, const std::string& temporary);
  // status: "success", "failed", "cancelled" or "skipped"
  void ended(const std::string& operation_id, const char* status);

  // The journal's file; none when none is kept.
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void append(const nlohmann::ordered_json& line);
  void give_up(const std::string& why);

  std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
  int fd_ = -1;
};

// Field 22 of /proc/self/stat (the process's start time in clock ticks since boot), as text; empty when unread.
std::string process_start_time();

}  // namespace trackweld::execution
