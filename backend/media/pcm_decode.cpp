#include "media/pcm_decode.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/utf8.hpp"
#include "ffmpeg/tools.hpp"
#include "os/process.hpp"

namespace trackweld::media {

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_complaint_bytes = 16 * 1024;
constexpr std::string_view stopped_prefix = "the sync analysis was stopped";

std::string shown(const std::string& path) { return "'" + utf8::lossy(path) + "'"; }

// The last non-empty line of ffmpeg's complaint.
std::string last_line(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  const std::string line =
      text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  return line.empty() ? "(no message)" : utf8::lossy(line);
}
}  // namespace

bool is_stopped_error(const AppError& error) { return error.detail().starts_with(stopped_prefix); }

namespace {
// One output: the first audio stream as mono 16-bit PCM at `rate`, samples [start, end) of the timeline.
void append_output(std::vector<std::string>& args, unsigned rate, std::optional<std::int64_t> start,
                   std::optional<std::int64_t> end, const std::string& target) {
  // A stream that starts after the timeline's zero is padded from zero, and one whose timestamps jump by more than
  // a millisecond is padded or trimmed there, so the sample count stays the timeline's position. The rate changes
  // in the same step, so a part cut out of it starts at an exact sample of the timeline.
  // The downmix comes first, so the rate changes on one channel; a filter of 16 taps a phase (half the default) is
  // linear-phase all the same and leaves the band the analysis reads (up to 0.95 of the new half-rate) as it is.
  const std::string rate_text = std::to_string(rate);
  std::string filter;
  // A part that ends is first cut by time a second after its end, so the filters past it (a head beside the
  // whole stream) do not run over the rest of the file; the exact cut by samples follows the rate change.
  if (end) filter = "atrim=end=" + std::to_string(*end / rate + 1) + ",";
  filter += "aformat=channel_layouts=mono,aresample=" + rate_text + ":first_pts=0:min_hard_comp=0.001:filter_size=16";
  if (start || end) {
    filter += ",atrim";
    char separator = '=';
    if (start) {
      filter += separator + std::string("start_sample=") + std::to_string(*start);
      separator = ':';
    }
    if (end) filter += separator + std::string("end_sample=") + std::to_string(*end);
  }
  args.insert(args.end(), {"-map", "0:a:0", "-vn", "-sn", "-dn", "-af", filter, "-ac", "1", "-ar", rate_text, "-f",
                           "s16le", "-c:a", "pcm_s16le", target});
}
}  // namespace

namespace {
std::string seconds_of(std::int64_t samples, unsigned rate) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(samples) / rate);
  return text;
}

// Each part from an input of its own, seeked to a little before it, then cut to the part's exact samples.
std::vector<std::string> parts_arguments(const PcmRequest& request) {
  constexpr std::int64_t lead_ms = 250;  // decoded ahead of a part: the decoder's own run-in after the seek
  const unsigned rate = request.sample_rate;
  const std::string rate_text = std::to_string(rate);
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error"};
  std::string graph;
  std::string joined;
  for (std::size_t k = 0; k < request.parts.size(); ++k) {
    const auto [first, end] = request.parts[k];
    const std::int64_t lead = std::min<std::int64_t>(first, lead_ms * rate / 1000);
    const std::int64_t length = end - first;
    args.insert(args.end(), {"-ss", seconds_of(first - lead, rate), "-t", seconds_of(lead + length + rate / 2, rate),
                             "-i", "file:" + request.path});
    const std::string label = "p" + std::to_string(k);
    graph += "[" + std::to_string(k) + ":a:0]aformat=channel_layouts=mono,aresample=" + rate_text +
             ":first_pts=0:min_hard_comp=0.001:filter_size=16,apad=whole_len=" + std::to_string(lead + length) +
             ",atrim=start_sample=" + std::to_string(lead) + ":end_sample=" + std::to_string(lead + length) +
             ",asetpts=N/SR/TB[" + label + "];";
    joined += "[" + label + "]";
  }
  graph += joined + "concat=n=" + std::to_string(request.parts.size()) + ":v=0:a=1[parts]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[parts]", "-ac", "1", "-ar", rate_text, "-f", "s16le",
                           "-c:a", "pcm_s16le", "pipe:1"});
  return args;
}
}  // namespace

std::vector<std::string> pcm_arguments(const PcmRequest& request) {
  if (!request.parts.empty()) return parts_arguments(request);
  // "file:" makes ffmpeg take the path literally (a name with a colon is no protocol).
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error"};
  if (request.head_file) args.push_back("-y");
  args.insert(args.end(), {"-i", "file:" + request.path});
  append_output(args, request.sample_rate, request.start_sample, request.end_sample, "pipe:1");
  if (request.head_file) {
    append_output(args, request.head_rate, std::nullopt, request.head_samples, "file:" + request.head_file->string());
  }
  return args;
}

Result<PcmOutcome> decode_pcm(const PcmRequest& request, const std::function<void(std::span<const float>)>& sink) {
  if (request.cancel && request.cancel->is_raised()) {
    return fail(AppError::other(std::string(stopped_prefix) + " before decoding " + shown(request.path)));
  }
  auto spawned =
      os::ChildProcess::spawn({request.ffmpeg, pcm_arguments(request), os::OutputMode::Pipe, os::OutputMode::Pipe, {}});
  if (auto* ec = std::get_if<std::error_code>(&spawned)) {
    return fail(AppError::tool_unavailable("cannot start ffmpeg (" + request.ffmpeg.string() + "): " + ec->message()));
  }
  auto& child = std::get<os::ChildProcess>(spawned);
  const auto deadline = Clock::now() + request.deadline;
  const int cancel_fd = request.cancel ? request.cancel->wait_fd() : -1;
  std::string complaint;
  std::vector<char> bytes(1 << 16);
  std::size_t carried = 0;  // bytes of an incomplete sample kept from the last read
  std::size_t samples = 0;
  std::vector<float> block;
  enum class Stop { None, Cancelled, TimedOut, TooLong } stop = Stop::None;
  while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      stop = Stop::TimedOut;
      break;
    }
    pollfd fds[3] = {{child.stdout_fd(), POLLIN, 0}, {child.stderr_fd(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (fds[2].revents & POLLIN) {
      stop = Stop::Cancelled;
      break;
    }
    if (fds[0].fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::read(fds[0].fd, bytes.data() + carried, bytes.size() - carried);
      if (n > 0) {
        const std::size_t total = carried + static_cast<std::size_t>(n);
        const std::size_t whole = total / sizeof(std::int16_t);
        block.resize(whole);
        for (std::size_t i = 0; i < whole; ++i) {
          std::int16_t value;
          std::memcpy(&value, bytes.data() + i * sizeof value, sizeof value);
          block[i] = static_cast<float>(value) * (1.0f / 32768.0f);
        }
        carried = total - whole * sizeof(std::int16_t);
        std::memmove(bytes.data(), bytes.data() + whole * sizeof(std::int16_t), carried);
        samples += whole;
        if (request.max_samples && samples > request.max_samples) {
          stop = Stop::TooLong;
          break;
        }
        sink(block);
      } else if (n == 0 || errno != EINTR) {
        child.close_stdout();
      }
    }
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char text[4096];
      const ssize_t n = ::read(fds[1].fd, text, sizeof text);
      if (n > 0) {
        complaint.append(text, std::min(static_cast<std::size_t>(n),
                                        max_complaint_bytes - std::min(max_complaint_bytes, complaint.size())));
      } else if (n == 0 || errno != EINTR) {
        child.close_stderr();
      }
    }
  }
  if (stop != Stop::None) {
    child.kill();
    child.wait();
    switch (stop) {
      case Stop::Cancelled:
        return fail(AppError::other(std::string(stopped_prefix) + " while decoding " + shown(request.path)));
      case Stop::TimedOut:
        return fail(AppError::other("decoding " + shown(request.path) + " for the sync analysis took longer than " +
                                    ffmpeg::seconds_text(request.deadline) + " and was stopped"));
      default:
        return fail(AppError::other("decoding " + shown(request.path) +
                                    " for the sync analysis was stopped: its audio is longer than the analysis takes"));
    }
  }
  const os::ExitStatus status = child.wait();
  if (os::exited_cleanly(status)) return PcmOutcome::Decoded;
  if (complaint.find("matches no streams") != std::string::npos) return PcmOutcome::NoAudio;
  return fail(AppError::other("ffmpeg could not decode the audio of " + shown(request.path) + " (" +
                              ffmpeg::ending_text(status) + "): " + last_line(complaint)));
}

}  // namespace trackweld::media
