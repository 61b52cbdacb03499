#pragma once
// Runs plans through the real command table of an in-process application and records the events.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.hpp"

namespace trackweld::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
};

class ExecutionHarness {
 public:
  // ffmpeg: the custom ffmpeg path put into the state (it must answer "-version").
  explicit ExecutionHarness(const std::filesystem::path& ffmpeg = "/usr/bin/ffmpeg");
  ~ExecutionHarness();

  DispatchOutcome execute(const nlohmann::json& plan);
  DispatchOutcome cancel(const std::string& execution_id);
  // Waits (bounded) for the execution-completed event of that id; returns its summary.
  nlohmann::json wait_for_completion(const std::string& execution_id);
  // Waits (bounded) until an event of that name about that operation has been seen.
  void wait_for_event(const std::string& name, const std::string& operation_id);
  // The events recorded so far for one execution.
  std::vector<RecordedEvent> events_of(const std::string& execution_id);
  // operation id -> completed status, in event order.
  std::vector<std::pair<std::string, std::string>> completions(const std::string& execution_id);

  app::Application app;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  int subscription_ = 0;
};

// A fake ffmpeg (a shell script) whose behaviour follows the output file's name:
//   "*fail-silent*" exits 1 without a word; "*fail-noisy*" prints blank lines and one message, exits 1;
//   "*fail-chatty*" prints "line 1" to "line 250" and exits 1;
//   "*slow*" writes a partial output and one progress block, then sleeps (until killed);
//   "*hold*" writes one progress block and sleeps without opening the output (still reading its inputs);
//   "*no-space*" writes part of the output and its last progress block, then says "Error writing trailer of
//   <output>: No space left on device" and exits 0, as ffmpeg does on a full disk;
//   "*lingering*" leaves a `sleep` behind that holds its standard error open (its pid goes to pids_file() too),
//   writes the output and one progress block whose last line ("progress=end") has no newline, and exits 0;
//   anything else writes a real media file of the length given with "-t" (else 1 s) as the output, one
//   progress block ending in "end", and exits 0.
// Every started pid is appended to pids_file().
class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const std::filesystem::path& folder);
  const std::filesystem::path& path() const { return path_; }
  std::vector<int> started_pids() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path pids_;
};

bool process_exists(int pid);

// Every file below `folder` whose name is a runner's temporary output name (execution/output_names.hpp).
std::vector<std::filesystem::path> temporary_outputs_in(const std::filesystem::path& folder);
// The one temporary output below `folder` whose name starts with "." + stem; empty when there is none.
std::filesystem::path temporary_output_of(const std::filesystem::path& folder, const std::string& stem);

// ffprobe's JSON report of a file (format, streams, chapters).
nlohmann::json probe_report(const std::filesystem::path& file);
// Hash of every packet of the selected stream ("0:v:0", "0:a:0"), copied as they are.
std::string stream_packets_hash(const std::filesystem::path& file, const std::string& stream);

// The process runs: it exists and is not a zombie (one that has ended but whose parent has not reaped it).
bool process_running(int pid);
// Waits (bounded) until none of `pids` runs; returns those that still do.
std::vector<int> still_running(const std::vector<int>& pids);

}  // namespace trackweld::testing
