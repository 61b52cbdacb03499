#pragma once
// Probing one media file: its facts (media/media_facts.hpp), read in process where the ISO base media reader is
// sure of every field (media/mp4_facts.hpp), else with ffprobe, turned into a probe record.
//
// The records are pure functions of the facts, and the facts of ffprobe's report, so every rule can be tested on
// small hand-written reports; only run_ffprobe and the probes touch the machine.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/cancel_signal.hpp"
#include "ffmpeg/tools.hpp"
#include "media/ffprobe_facts.hpp"
#include "media/media_facts.hpp"
#include "media/probe_records.hpp"

namespace trackweld::media {

using ffmpeg::ResolvedTool;
using ffmpeg::SidecarLocation;

// Why a probe failed, for the UI to tell in its own words; the error's text says it in English beside it. Sent
// as the error's "code" (and as "code" beside "error" in a batch element).
enum class ProbeCode {
  InvalidPath,    // not absolute, or holding a NUL
  NotFound,       // nothing at the path (ENOENT)
  NoPermission,   // not readable for this user (EACCES, EPERM)
  NotAFile,       // a folder, a named pipe, a device or a socket
  Unreadable,     // the system could not open or read it for another reason, or ffprobe was stopped by a signal
  NotMedia,       // ffprobe refused the file, or its report is no report
  NoVideoStream,  // a video probe of a file without a picture
  NoAudioStream,  // an audio probe of a file without sound
  TimedOut,       // ffprobe did not finish within its deadline
  TooLarge,       // ffprobe's report (or packet list) is beyond what is read
  NoFfprobe,      // no working ffprobe: not found, not starting, or failing its "-version" check
  Stopped,        // the program is shutting down
  UnknownKind,    // a batch element of a kind other than "video" or "audio"
};
std::string_view probe_code_text(ProbeCode code);  // "not_found", ...
AppError probe_error(ProbeCode code, std::string text);

struct ProbeArgs {
  std::string path;
};

struct ProbeBatchFile {
  std::string path;
  std::string kind;  // "video" or "audio"; anything else is reported inside the batch result
};

struct ProbeBatchArgs {
  std::vector<ProbeBatchFile> files;
};

// Everything a probe needs besides the path: where the sidecars are, the ffmpeg the user picked (the ffprobe beside
// it comes first), and a signal that stops a running probe (the program shutting down).
struct ProbeTools {
  ProbeTools(
      SidecarLocation where = ffmpeg::default_sidecar_location())  // NOLINT: the location alone is the common case
      : location(std::move(where)) {}
  SidecarLocation location;
  std::optional<std::string> custom_ffmpeg;
  const CancelSignal* cancel = nullptr;
};

// How long an ffprobe run may take before it is stopped: probe_base_deadline, plus the time to read the file at
// the given rate (ffprobe reads a header and a little more; the packet scan reads every packet), at most
// probe_longest_deadline. The environment variable TRACKWELD_PROBE_DEADLINE_MS, meant for tests, replaces it.
inline constexpr std::chrono::seconds probe_base_deadline{30};
inline constexpr std::chrono::hours probe_longest_deadline{1};
inline constexpr std::uintmax_t header_read_bytes_per_second = 64ull << 20;
inline constexpr std::uintmax_t packet_scan_bytes_per_second = 8ull << 20;
std::chrono::milliseconds probe_deadline(std::uintmax_t file_bytes, std::uintmax_t bytes_per_second);

// Strict readers of the command records (throw decode::DecodeError).
ProbeArgs decode_probe_args(const nlohmann::json& value);
ProbeBatchArgs decode_probe_batch_args(const nlohmann::json& value);

// The ffprobe arguments for one file; the path, which must be absolute, goes last behind "file:".
std::vector<std::string> ffprobe_arguments(const std::string& path);
// Probing takes absolute paths only; anything else is a Probe error.
Result<void> require_absolute_path(const std::string& path);
// An absolute path without a NUL character that leads (through any symbolic links) to a regular file; a named
// pipe, a device, a socket or a folder is refused by name before any tool starts (a pipe would never end, a device
// never stop). Gives the file's size.
Result<std::uintmax_t> require_probeable_file(const std::string& path);

// Runs the given ffprobe on the file and parses its report.
Result<nlohmann::json> run_ffprobe_with(const ResolvedTool& ffprobe, const std::string& path,
                                        const CancelSignal* cancel = nullptr);
// Resolves ffprobe (checking it with "-version" again) and runs it on the file.
Result<nlohmann::json> run_ffprobe(const std::string& path, const ProbeTools& tools = ProbeTools());

// The records of a file's facts; a file without the stream described fails (NoVideoStream, NoAudioStream).
Result<VideoProbe> video_probe_of(const MediaFacts& facts);
Result<AudioProbe> audio_probe_of(const MediaFacts& facts);
// The same of an ffprobe report; a report without a list of streams fails (NotMedia).
Result<VideoProbe> parse_video_probe(const nlohmann::json& report);
Result<AudioProbe> parse_audio_probe(const nlohmann::json& report);

// Whether the video stream's r_frame_rate differs from its avg_frame_rate; none when either is unusable.
std::optional<bool> variable_frame_rate_of(const StreamFacts& video);

// Raw elementary audio (format_name aac, ac3, eac3, mp3, dts, truehd) has no stored length; probe_audio measures
// it by reading the stream's packets with these arguments (CSV lines "pts_time,duration_time").
bool is_raw_audio_stream(std::string_view format_name);
std::vector<std::string> packet_scan_arguments(const std::string& path);
// The end of the last packet in that CSV; none when no line has a time.
std::optional<double> end_of_packets(const std::string& csv);

Result<VideoProbe> probe_video(const std::string& path, const ProbeTools& tools = ProbeTools());
Result<AudioProbe> probe_audio(const std::string& path, const ProbeTools& tools = ProbeTools());

// Probes the files one after another; a file's failure is reported in its own element, never as an error
// of the whole batch. Elements: {"path", "kind", "video" | "audio" | "error"}.
nlohmann::ordered_json probe_batch(const std::vector<ProbeBatchFile>& files, const ProbeTools& tools = ProbeTools());

}  // namespace trackweld::media
