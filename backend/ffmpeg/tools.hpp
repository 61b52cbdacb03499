#pragma once
// Which ffmpeg and ffprobe executables TrackWeld starts, and proof that they run.
//
// Candidates, first that passes "-version" wins:
//   ffmpeg:  the user's custom pick, the downloaded copy in the runtime folder, the sidecar.
//   ffprobe: the one beside the user's custom pick (when that pick passes), the downloaded copy, the sidecar.
// The sidecar is the file of that name beside our own executable; on Linux, when there is none, the first
// one on the executable search path (a system ffmpeg package). Whatever passed the check is the exact file
// that is started afterwards: a bare name is never handed to the search path after another file was checked.
// A file that passed is not asked again while its identity (device, inode, size, modification time) stays the
// same; a replaced or changed file is checked again before it is used. check_program_version always runs.
// A "-version" check that does not answer within version_check_deadline is stopped and fails.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "core/cancel_signal.hpp"
#include "os/process.hpp"

namespace trackweld::ffmpeg {

struct ResolvedTool {
  // What the status shows: the full path for custom and downloaded tools and for a tool found on the search
  // path; the bare name for the sidecar beside the executable.
  std::string program;
  // The exact file to start.
  std::filesystem::path executable;
  // First line of "-version" output, trimmed; "unknown" when there was no line.
  std::string version;
};

// Where sidecars are looked for. Defaults: the folder of our executable, then $PATH.
struct SidecarLocation {
  std::optional<std::filesystem::path> folder;
  bool use_search_path = true;
};
SidecarLocation default_sidecar_location();

// The platform's target name used in the downloaded tools' names, e.g. "x86_64-unknown-linux-gnu".
const char* target_triple();

Result<std::filesystem::path> runtime_dir();  // created when missing
std::filesystem::path downloaded_ffmpeg_path(const std::filesystem::path& runtime);
std::filesystem::path downloaded_ffprobe_path(const std::filesystem::path& runtime);

// First line of the text (split at "\n", a trailing "\r" dropped), trimmed; "unknown" when there is none.
std::string first_version_line(const std::string& output);

// Names the executable file as it is now (path, device, inode, size, modification time), the same identity that
// decides whether a checked tool is checked again; none when the file's metadata cannot be read. What is learnt
// by running a tool (its version, what its muxers accept) is kept under this name.
std::optional<std::string> tool_identity(const std::filesystem::path& program);

// How long a tool has to answer "-version" (it prints a few lines and exits at once).
inline constexpr std::chrono::seconds version_check_deadline{10};

// What happened to a program that did not exit with code 0, for messages: "exited with code 3", "was stopped by
// signal 9 (SIGKILL)", ...
std::string ending_text(const os::ExitStatus& status);
// A length of time as messages show it: "10 s", "0.3 s".
std::string seconds_text(std::chrono::milliseconds duration);

// Runs "-version"; the check fails when the program cannot be started, does not exit with code 0, does not
// answer within the deadline, or when `cancel` is raised (each said so).
Result<std::string> check_program_version(const std::filesystem::path& program, const CancelSignal* cancel = nullptr,
                                          std::chrono::milliseconds deadline = version_check_deadline);
// Forgets every tool that passed, so the next resolve checks again (a process's first check, measured).
void forget_checked_tools();
Result<ResolvedTool> check_sidecar_version(const std::string& name, const SidecarLocation& location,
                                           const CancelSignal* cancel = nullptr);

Result<ResolvedTool> resolve_ffmpeg(const std::optional<std::string>& custom_path,
                                    const SidecarLocation& location = default_sidecar_location(),
                                    const CancelSignal* cancel = nullptr);
// The ffprobe that goes with the ffmpeg in use: the one beside the custom pick when that pick passes its check
// (a file named like the pick with "ffmpeg" read as "ffprobe", e.g. ffmpeg-7.1 -> ffprobe-7.1, else "ffprobe";
// in the pick's folder, then in the folder of the file a linked pick leads to), then the downloaded copy, then
// the sidecar.
Result<ResolvedTool> resolve_ffprobe(const std::optional<std::string>& custom_ffmpeg,
                                     const SidecarLocation& location = default_sidecar_location(),
                                     const CancelSignal* cancel = nullptr);
// Without a custom pick.
Result<ResolvedTool> resolve_ffprobe(const SidecarLocation& location = default_sidecar_location());
// Where resolve_ffprobe looks beside a custom ffmpeg, in order.
std::vector<std::filesystem::path> ffprobe_candidates_beside(const std::filesystem::path& ffmpeg);

// Resolves ffmpeg with the custom path held in the state and logs the outcome; shutdown (AppState::stopping) stops
// its checks. Never fails.
FfmpegStatus refresh_ffmpeg_status(AppState& state, const SidecarLocation& location = default_sidecar_location());

}  // namespace trackweld::ffmpeg
