#pragma once
// Probing one media file with ffprobe and turning its JSON report into a probe record.
//
// The parsers are pure functions of the report so every rule can be tested on small hand-written
// reports; only run_ffprobe touches the machine.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "ffmpeg/probe_records.hpp"
#include "ffmpeg/tools.hpp"

namespace trackweld::ffmpeg {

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

// Strict readers of the command records (throw decode::DecodeError).
ProbeArgs decode_probe_args(const nlohmann::json& value);
ProbeBatchArgs decode_probe_batch_args(const nlohmann::json& value);

// The ffprobe arguments for one file; the path, which must be absolute, goes last behind "file:".
std::vector<std::string> ffprobe_arguments(const std::string& path);
// Probing takes absolute paths only; anything else is a Probe error.
Result<void> require_absolute_path(const std::string& path);

// Runs the given ffprobe on the file and parses its report.
Result<nlohmann::json> run_ffprobe_with(const ResolvedTool& ffprobe, const std::string& path);
// Resolves ffprobe (checking it with "-version" again) and runs it on the file.
Result<nlohmann::json> run_ffprobe(const std::string& path,
                                   const SidecarLocation& location = default_sidecar_location());

Result<VideoProbe> parse_video_probe(const nlohmann::json& report);
Result<AudioProbe> parse_audio_probe(const nlohmann::json& report);

// Whether the video stream's r_frame_rate differs from its avg_frame_rate; none when either is unusable.
std::optional<bool> variable_frame_rate_of(const nlohmann::json& video);

// "fps" from an "avg_frame_rate" text such as "30000/1001"; 0 when there is no usable rate.
double frame_rate_from_ratio(const std::string& ratio);

// Raw elementary audio (format_name aac, ac3, eac3, mp3, dts, truehd) has no stored length; probe_audio measures
// it by reading the stream's packets with these arguments (CSV lines "pts_time,duration_time").
bool is_raw_audio_stream(std::string_view format_name);
std::vector<std::string> packet_scan_arguments(const std::string& path);
// The end of the last packet in that CSV; none when no line has a time.
std::optional<double> end_of_packets(const std::string& csv);

Result<VideoProbe> probe_video(const std::string& path, const SidecarLocation& location = default_sidecar_location());
Result<AudioProbe> probe_audio(const std::string& path, const SidecarLocation& location = default_sidecar_location());

// Probes the files one after another; a file's failure is reported in its own element, never as an error
// of the whole batch. Elements: {"path", "kind", "video" | "audio" | "error"}.
nlohmann::ordered_json probe_batch(const std::vector<ProbeBatchFile>& files,
                                   const SidecarLocation& location = default_sidecar_location());

}  // namespace trackweld::ffmpeg
