#include "media/probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "core/json_decode.hpp"
#include "core/json_limits.hpp"
#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "media/mp4_facts.hpp"
#include "os/process.hpp"

namespace trackweld::media {

using ffmpeg::ending_text;
using ffmpeg::resolve_ffprobe;
using ffmpeg::seconds_text;

std::string_view probe_code_text(ProbeCode code) {
  switch (code) {
    case ProbeCode::InvalidPath: return "invalid_path";
    case ProbeCode::NotFound: return "not_found";
    case ProbeCode::NoPermission: return "no_permission";
    case ProbeCode::NotAFile: return "not_a_file";
    case ProbeCode::Unreadable: return "unreadable";
    case ProbeCode::NotMedia: return "not_media";
    case ProbeCode::NoVideoStream: return "no_video_stream";
    case ProbeCode::NoAudioStream: return "no_audio_stream";
    case ProbeCode::TimedOut: return "timed_out";
    case ProbeCode::TooLarge: return "too_large";
    case ProbeCode::NoFfprobe: return "no_ffprobe";
    case ProbeCode::Stopped: return "stopped";
    case ProbeCode::UnknownKind: return "unknown_kind";
  }
  return "unreadable";
}

AppError probe_error(ProbeCode code, std::string text) {
  return AppError::probe(std::move(text)).with_code(std::string(probe_code_text(code)));
}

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
  return fail(probe_error(ProbeCode::InvalidPath, "not an absolute path: '" + utf8::lossy(path) + "'"));
}

namespace {
std::string shown(const std::string& path) { return "'" + utf8::lossy(path) + "'"; }

// What a file of this mode is, for the message that refuses it.
std::string kind_of_file(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

AppError not_a_regular_file(const std::string& path, mode_t mode) {
  std::string what = kind_of_file(mode);
  struct stat link{};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    auto target = std::filesystem::canonical(path, ec);
    what = "a symbolic link to " + what + (ec ? std::string() : " (" + shown(target.string()) + ")");
  }
  return probe_error(ProbeCode::NotAFile, shown(path) + " is not a file that can be probed: it is " + what);
}

AppError system_error_on(const std::string& path, int error) {
  const ProbeCode code = error == ENOENT                     ? ProbeCode::NotFound
                         : error == EACCES || error == EPERM ? ProbeCode::NoPermission
                                                             : ProbeCode::Unreadable;
  return probe_error(code,
                     "cannot open " + shown(path) + ": " + std::error_code(error, std::system_category()).message());
}
}  // namespace

Result<std::uintmax_t> require_probeable_file(const std::string& path) {
  if (auto absolute = require_absolute_path(path); !absolute) return fail(absolute.error());
  if (path.find('\0') != std::string::npos) {
    std::string visible = path;
    for (auto at = visible.find('\0'); at != std::string::npos; at = visible.find('\0', at))
      visible.replace(at, 1, "\\0");
    return fail(probe_error(ProbeCode::InvalidPath,
                            "invalid path " + shown(visible) + ": it holds a NUL character, which no file name can"));
  }
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return fail(system_error_on(path, errno));
  if (!S_ISREG(info.st_mode)) return fail(not_a_regular_file(path, info.st_mode));
  // Opened without waiting (a pipe put there since would hold an ordinary open), so that what ffprobe is handed is
  // readable and, as far as can be told now, that same regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(system_error_on(path, errno));
  struct stat opened{};
  const int error = ::fstat(fd, &opened) == 0 ? 0 : errno;
  ::close(fd);
  if (error != 0) return fail(system_error_on(path, error));
  if (!S_ISREG(opened.st_mode)) return fail(not_a_regular_file(path, opened.st_mode));
  return static_cast<std::uintmax_t>(opened.st_size);
}

std::chrono::milliseconds probe_deadline(std::uintmax_t file_bytes, std::uintmax_t bytes_per_second) {
  if (const char* forced = std::getenv("TRACKWELD_PROBE_DEADLINE_MS")) {
    long long ms = 0;
    const char* end = forced + std::strlen(forced);
    if (auto [at, ec] = std::from_chars(forced, end, ms); ec == std::errc() && at == end && ms > 0) {
      return std::chrono::milliseconds(ms);
    }
  }
  const auto reading = std::chrono::seconds(file_bytes / std::max<std::uintmax_t>(bytes_per_second, 1));
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::min<std::chrono::seconds>(probe_base_deadline + reading, probe_longest_deadline));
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

// What is kept of an ffprobe run: its report (a JSON document; a file with very many chapters or streams makes a
// large one), the packet list of a raw audio stream (about 20 bytes a packet: 1.7 million for 10 hours of AAC),
// and the start of its complaint (only the first line is shown).
constexpr std::size_t max_report_bytes = 64u << 20;
constexpr std::size_t max_packet_list_bytes = 256u << 20;
constexpr std::size_t max_complaint_bytes = 64u << 10;

AppError stopped_for_shutdown(const std::string& path) {
  return probe_error(ProbeCode::Stopped, "probing " + shown(path) + " was stopped: the program is shutting down");
}

// One ffprobe run on a file that passed require_probeable_file, within its deadline and the cancel signal.
Result<os::CapturedRun> run_probe_tool(const ResolvedTool& ffprobe, const std::vector<std::string>& args,
                                       const std::string& path, std::chrono::milliseconds deadline,
                                       std::size_t max_output_bytes, const CancelSignal* cancel) {
  if (cancel && cancel->is_raised()) return fail(stopped_for_shutdown(path));
  auto run = os::run_and_capture(ffprobe.executable, args,
                                 os::CaptureLimits{deadline, cancel ? cancel->wait_fd() : -1, max_output_bytes,
                                                   max_complaint_bytes});
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    return fail(AppError::tool_unavailable("ffprobe ('" + ffprobe.executable.string() +
                                           "') could not be started: " + ec->message())
                    .with_code(std::string(probe_code_text(ProbeCode::NoFfprobe))));
  }
  auto& captured = std::get<os::CapturedRun>(run);
  if (captured.cancelled) return fail(stopped_for_shutdown(path));
  if (captured.stdout_overflowed) {
    return fail(probe_error(ProbeCode::TooLarge, "ffprobe's report of " + shown(path) + " is larger than " +
                                                     std::to_string(max_output_bytes >> 20) + " MiB and was not read"));
  }
  if (captured.timed_out) {
    return fail(probe_error(ProbeCode::TimedOut, "ffprobe did not finish reading " + shown(path) + " within " +
                                                     seconds_text(deadline) + " and was stopped"));
  }
  return std::move(captured);
}

Result<nlohmann::json> report_of(const ResolvedTool& ffprobe, const std::string& path, std::uintmax_t size,
                                 const CancelSignal* cancel) {
  auto run = run_probe_tool(ffprobe, ffprobe_arguments(path), path, probe_deadline(size, header_read_bytes_per_second),
                            max_report_bytes, cancel);
  if (!run) return fail(run.error());
  if (!os::exited_cleanly(run->status)) {
    // An exit code is ffprobe's verdict on the file; a signal stopped it reading.
    const ProbeCode code =
        std::holds_alternative<os::ExitedWithCode>(run->status) ? ProbeCode::NotMedia : ProbeCode::Unreadable;
    return fail(probe_error(code, "ffprobe " + ending_text(run->status) + ": " + first_stderr_line(run->stderr_text)));
  }
  auto report = parse_bounded_json(run->stdout_text, tool_report_json_limits);
  if (!report) return fail(probe_error(ProbeCode::NotMedia, "ffprobe JSON parse error: " + report.error().detail));
  return std::move(*report);
}

// The ffprobe to use; a failure to find one says so in its code (one stopped by the shutdown, that it stopped).
Result<ResolvedTool> probe_tool(const ProbeTools& tools) {
  auto ffprobe = resolve_ffprobe(tools.custom_ffmpeg, tools.location, tools.cancel);
  if (ffprobe) return ffprobe;
  const bool stopping = tools.cancel && tools.cancel->is_raised();
  return fail(
      ffprobe.error().with_code(std::string(probe_code_text(stopping ? ProbeCode::Stopped : ProbeCode::NoFfprobe))));
}

// The facts the in-process reader is sure of for a probe record; none (and why, in the debug log) where ffprobe
// must read the file. The reading runs on a thread of its own, waited for within the deadline ffprobe would have
// had: a file on a stalled network share can hold a read for good. A reading past it is left to end by itself
// (it owns what it uses); the probe fails as one of ffprobe past its deadline does, or stops for the shutdown.
Result<std::optional<MediaFacts>> facts_in_process(const std::string& path, std::uintmax_t size,
                                                   const CancelSignal* cancel) {
  struct Reading {
    std::optional<MediaFacts> facts;
    std::string why_not;
  };
  auto promise = std::make_shared<std::promise<Reading>>();
  std::future<Reading> done = promise->get_future();
  std::thread([promise, path] {
    Reading reading;
    try {
      reading.facts = read_mp4_probe_facts(path, &reading.why_not);
    } catch (const std::exception& e) {
      reading = {std::nullopt, e.what()};
    }
    promise->set_value(std::move(reading));
  }).detach();
  const auto deadline = probe_deadline(size, header_read_bytes_per_second);
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (done.wait_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(100),
                                                                     until - std::chrono::steady_clock::now())) !=
         std::future_status::ready) {
    if (cancel && cancel->is_raised()) return fail(stopped_for_shutdown(path));
    if (std::chrono::steady_clock::now() >= until) {
      return fail(probe_error(ProbeCode::TimedOut, "reading " + shown(path) + " did not finish within " +
                                                       seconds_text(deadline) + " and was given up"));
    }
  }
  Reading reading = done.get();
  if (!reading.facts) TW_DEBUG(log_targets::sidecar, "ffprobe reads " + shown(path) + " (" + reading.why_not + ")");
  return std::move(reading.facts);
}
}  // namespace

Result<nlohmann::json> run_ffprobe_with(const ResolvedTool& ffprobe, const std::string& path,
                                        const CancelSignal* cancel) {
  auto size = require_probeable_file(path);
  if (!size) return fail(size.error());
  return report_of(ffprobe, path, *size, cancel);
}

Result<nlohmann::json> run_ffprobe(const std::string& path, const ProbeTools& tools) {
  // A path that can never be probed is refused before any tool is looked for.
  auto size = require_probeable_file(path);
  if (!size) return fail(size.error());
  auto ffprobe = probe_tool(tools);
  if (!ffprobe) return fail(ffprobe.error());
  return report_of(*ffprobe, path, *size, tools.cancel);
}

Result<VideoProbe> probe_video(const std::string& path, const ProbeTools& tools) {
  // The tool is found first all the same, so that a probe fails alike whoever reads the file.
  auto size = require_probeable_file(path);
  if (!size) return fail(size.error());
  auto ffprobe = probe_tool(tools);
  if (!ffprobe) return fail(ffprobe.error());
  auto facts = facts_in_process(path, *size, tools.cancel);
  if (!facts) return fail(facts.error());
  if (*facts) return video_probe_of(**facts);
  auto report = report_of(*ffprobe, path, *size, tools.cancel);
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

Result<AudioProbe> probe_audio(const std::string& path, const ProbeTools& tools) {
  auto size = require_probeable_file(path);
  if (!size) return fail(size.error());
  auto ffprobe = probe_tool(tools);
  if (!ffprobe) return fail(ffprobe.error());
  // ISO base media keeps each track's length, so the in-process reader never meets a raw stream.
  auto facts = facts_in_process(path, *size, tools.cancel);
  if (!facts) return fail(facts.error());
  if (*facts) return audio_probe_of(**facts);
  auto report = report_of(*ffprobe, path, *size, tools.cancel);
  if (!report) return fail(report.error());
  auto probe = parse_audio_probe(*report);
  if (!probe || !probe->format_name || !is_raw_audio_stream(*probe->format_name)) return probe;
  // A raw stream (ADTS AAC, AC-3, MP3 without a Xing header...) has no stored length: ffprobe estimates one from
  // the first frames' bit rate, which for a variable bit rate is far off (a 10 s AAC read as 5.3 s). The length
  // is measured from its packets instead; reading them is a demux without decoding, of the whole file.
  auto scan = run_probe_tool(*ffprobe, packet_scan_arguments(path), path,
                             probe_deadline(*size, packet_scan_bytes_per_second), max_packet_list_bytes, tools.cancel);
  if (!scan && tools.cancel && tools.cancel->is_raised()) return fail(scan.error());
  if (!scan) {
    TW_WARN(log_targets::sidecar,
            "the packets of " + shown(path) +
                " were not measured, its length is ffprobe's estimate: " + scan.error().message());
  } else if (os::exited_cleanly(scan->status)) {
    if (auto end = end_of_packets(scan->stdout_text); end && *end > 0) probe->duration_sec = *end;
  }
  return probe;
}

namespace {
void put_error(nlohmann::ordered_json& element, const AppError& error) {
  element["error"] = error.message();
  if (!error.code().empty()) element["code"] = error.code();
}
}  // namespace

nlohmann::ordered_json probe_batch(const std::vector<ProbeBatchFile>& files, const ProbeTools& tools) {
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const auto& file : files) {
    nlohmann::ordered_json element = {{"path", file.path}, {"kind", file.kind}};
    if (file.kind == "video") {
      if (auto probe = probe_video(file.path, tools)) element["video"] = to_json(*probe);
      else put_error(element, probe.error());
    } else if (file.kind == "audio") {
      if (auto probe = probe_audio(file.path, tools)) element["audio"] = to_json(*probe);
      else put_error(element, probe.error());
    } else {
      element["error"] = "unknown kind '" + utf8::lossy(file.kind) + "'";
      element["code"] = probe_code_text(ProbeCode::UnknownKind);
    }
    results.push_back(std::move(element));
  }
  return results;
}

}  // namespace trackweld::media
