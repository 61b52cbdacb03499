#include "ffmpeg/probe.hpp"

#include "core/json_decode.hpp"
#include "core/json_limits.hpp"
#include "core/utf8.hpp"
#include "os/process.hpp"

namespace trackweld::ffmpeg {

ProbeArgs decode_probe_args(const nlohmann::json& value) {
  const auto& object = decode::require_object(value, "ProbeArgs");
  return ProbeArgs{decode::required_string(object, "path")};
}

ProbeBatchArgs decode_probe_batch_args(const nlohmann::json& value) {
  const auto& object = decode::require_object(value, "ProbeBatchArgs");
  const auto& files = decode::field(object, "files");
  if (!files.is_array()) decode::wrong_type("files", files, "a sequence");
  ProbeBatchArgs args;
  for (const auto& file : files) {
    const auto& entry = decode::require_object(file, "files");
    args.files.push_back({decode::required_string(entry, "path"), decode::required_string(entry, "kind")});
  }
  return args;
}

std::vector<std::string> ffprobe_arguments(const std::string& path) {
  // ffprobe reads an argument starting with "-" as an option and "name:..." as a protocol (http, pipe,
  // concat...). Only absolute paths get here, and the "file:" prefix makes ffprobe take the rest literally,
  // colons included.
  return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", "-show_chapters", "file:" + path};
}

Result<void> require_absolute_path(const std::string& path) {
  if (path.starts_with('/')) return {};
  return fail(AppError::probe("not an absolute path: '" + utf8::lossy(path) + "'"));
}

namespace {
// The first line of ffprobe's complaint, as it wrote it (no trimming); "(no stderr)" when it said nothing.
std::string first_stderr_line(const std::string& stderr_text) {
  if (stderr_text.empty()) return "(no stderr)";
  std::string_view line(stderr_text);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return utf8::lossy(line);
}
}  // namespace

Result<nlohmann::json> run_ffprobe_with(const ResolvedTool& ffprobe, const std::string& path) {
  if (auto absolute = require_absolute_path(path); !absolute) return fail(absolute.error());
  // No time limit: a large file on a slow disk may take a while, and the UI waits for each answer.
  auto run = os::run_and_capture(ffprobe.executable, ffprobe_arguments(path));
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    return fail(AppError::tool_unavailable("ffprobe spawn error: " + ec->message()));
  }
  const auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) {
    return fail(AppError::probe("ffprobe exited " + os::exit_code_text(captured.status) + ": " +
                                first_stderr_line(captured.stderr_text)));
  }
  auto report = parse_bounded_json(captured.stdout_text, tool_report_json_limits);
  if (!report) return fail(AppError::probe("ffprobe JSON parse error: " + report.error().detail));
  return std::move(*report);
}

Result<nlohmann::json> run_ffprobe(const std::string& path, const SidecarLocation& location) {
  // A path that can never be probed is refused before any tool is looked for.
  if (auto absolute = require_absolute_path(path); !absolute) return fail(absolute.error());
  auto ffprobe = resolve_ffprobe(location);
  if (!ffprobe) return fail(ffprobe.error());
  return run_ffprobe_with(*ffprobe, path);
}

Result<VideoProbe> probe_video(const std::string& path, const SidecarLocation& location) {
  auto report = run_ffprobe(path, location);
  if (!report) return fail(report.error());
  return parse_video_probe(*report);
}

std::vector<std::string> packet_scan_arguments(const std::string& path) {
  return {"-v",
          "error",
          "-select_streams",
          "a:0",
          "-show_entries",
          "packet=pts_time,duration_time",
          "-print_format",
          "csv=p=0",
          "file:" + path};
}

bool is_raw_audio_stream(std::string_view format_name) {
  for (std::string_view raw : {"aac", "ac3", "eac3", "mp3", "dts", "truehd"}) {
    if (format_name == raw) return true;
  }
  return false;
}

std::optional<double> end_of_packets(const std::string& csv) {
  std::optional<double> end;
  std::size_t start = 0;
  while (start < csv.size()) {
    std::size_t stop = csv.find('\n', start);
    if (stop == std::string::npos) stop = csv.size();
    std::string_view line(csv.data() + start, stop - start);
    start = stop + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    const double pts = frame_rate_from_ratio(std::string(line.substr(0, comma)));
    const double duration = frame_rate_from_ratio(std::string(line.substr(comma + 1)));
    // frame_rate_from_ratio reads a plain decimal too ("N/A" and garbage give 0, which never moves the end).
    if (pts + duration > end.value_or(0)) end = pts + duration;
  }
  return end;
}

Result<AudioProbe> probe_audio(const std::string& path, const SidecarLocation& location) {
  if (auto absolute = require_absolute_path(path); !absolute) return fail(absolute.error());
  auto ffprobe = resolve_ffprobe(location);
  if (!ffprobe) return fail(ffprobe.error());
  auto report = run_ffprobe_with(*ffprobe, path);
  if (!report) return fail(report.error());
  auto probe = parse_audio_probe(*report);
  if (!probe || !probe->format_name || !is_raw_audio_stream(*probe->format_name)) return probe;
  // A raw stream (ADTS AAC, AC-3, MP3 without a Xing header...) has no stored length: ffprobe estimates one from
  // the first frames' bit rate, which for a variable bit rate is far off (a 10 s AAC read as 5.3 s). The length
  // is measured from its packets instead; reading them is a demux without decoding.
  auto run = os::run_and_capture(ffprobe->executable, packet_scan_arguments(path));
  if (auto* captured = std::get_if<os::CapturedRun>(&run); captured && os::exited_cleanly(captured->status)) {
    if (auto end = end_of_packets(captured->stdout_text); end && *end > 0) probe->duration_sec = *end;
  }
  return probe;
}

nlohmann::ordered_json probe_batch(const std::vector<ProbeBatchFile>& files, const SidecarLocation& location) {
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const auto& file : files) {
    nlohmann::ordered_json element = {{"path", file.path}, {"kind", file.kind}};
    if (file.kind == "video") {
      if (auto probe = probe_video(file.path, location)) element["video"] = to_json(*probe);
      else element["error"] = probe.error().message();
    } else if (file.kind == "audio") {
      if (auto probe = probe_audio(file.path, location)) element["audio"] = to_json(*probe);
      else element["error"] = probe.error().message();
    } else {
      element["error"] = "unknown kind '" + file.kind + "'";
    }
    results.push_back(std::move(element));
  }
  return results;
}

}  // namespace trackweld::ffmpeg
