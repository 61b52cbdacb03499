#pragma once
// Shared pieces of the fault tests: what runs under a process, fingerprints of a folder's files, and an
// ffmpeg that runs at a chosen pace so a test can strike while it works.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace trackweld::testing {

struct ProcessEntry {
  pid_t pid = 0;
  char state = '?';  // as in /proc/PID/stat: 'Z' is a child nobody waited for
  std::string command;
};

// The direct children of `parent`, zombies included, read from the process table.
std::vector<ProcessEntry> children_of(pid_t parent);
// Text for a failure message.
std::string describe(const std::vector<ProcessEntry>& processes);

// File name (relative to the folder) -> SHA-256 of its bytes, for every regular file below `folder`.
std::map<std::string, std::string> folder_fingerprint(const std::filesystem::path& folder);

// Writes an executable bash script (write_script's are POSIX sh).
void write_bash_script(const std::filesystem::path& path, const std::string& body);

// A stand-in for ffmpeg in `folder`: records its pid in `folder`/pids and then becomes the real
// /usr/bin/ffmpeg (same process), reading every input at `read_rate` times its playing speed so a run
// lasts long enough to be struck at.
std::filesystem::path write_paced_ffmpeg(const std::filesystem::path& folder, double read_rate);
std::vector<pid_t> recorded_pids(const std::filesystem::path& folder);

}  // namespace trackweld::testing
