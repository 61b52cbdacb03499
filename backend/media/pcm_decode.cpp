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

bool is_stopped_error(const AppError& error) {
  for (std::string_view purpose : {sync_purpose, meter_purpose}) {
    if (error.detail().starts_with(std::string(purpose) + " was stopped")) return true;
  }
  return false;
}

namespace {
// The samples [start, end) of the timeline, cut by sample after the rate change.
std::string sample_trim(std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
  if (!start && !end) return {};
  std::string filter = ",atrim";
  char separator = '=';
  if (start) {
    filter += separator + std::string("start_sample=") + std::to_string(*start);
    separator = ':';
  }
  if (end) filter += separator + std::string("end_sample=") + std::to_string(*end);
  return filter;
}

// The timeline's filter at the stream's own rate: a stream that starts after the timeline's zero is padded from
// zero, and one whose timestamps jump by more than a millisecond is padded or trimmed there, so the sample count
// stays the timeline's position.
std::string timeline_filter(std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
  return "aresample=first_pts=0:min_hard_comp=0.001" + sample_trim(start, end);
}

// The mono downmix at `rate` on the timeline. The downmix comes first, so the rate changes on one channel; a filter
// of 16 taps a phase (half the default) is linear-phase all the same and leaves the band the analysis reads (up to
// 0.95 of the new half-rate) as it is.
std::string mono_resample(const std::string& rate_text) {
  return "aformat=channel_layouts=mono,aresample=" + rate_text + ":first_pts=0:min_hard_comp=0.001:filter_size=16";
}

// One output: the stream as mono 16-bit PCM at `rate`, samples [start, end) of the timeline. A part that ends is
// first cut by time a second after its end, so the filters past it (a head beside the whole stream) do not run over
// the rest of the file; the exact cut by samples follows the rate change.
void append_mono_output(std::vector<std::string>& args, const PcmRequest& request, unsigned rate,
                        std::optional<std::int64_t> start, std::optional<std::int64_t> end, const std::string& target) {
  const std::string rate_text = std::to_string(rate);
  std::string filter = end ? "atrim=end=" + std::to_string(*end / rate + 1) + "," : std::string();
  filter += mono_resample(rate_text) + sample_trim(start, end);
  args.insert(args.end(), {"-map", "0:a:" + std::to_string(request.stream), "-vn", "-sn", "-dn", "-af", filter, "-ac",
                           "1", "-ar", rate_text, "-f", "s16le", "-c:a", "pcm_s16le", target});
}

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
  const std::string stream = ":a:" + std::to_string(request.stream);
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
    graph += "[" + std::to_string(k) + stream + "]" + mono_resample(rate_text) +
             ",apad=whole_len=" + std::to_string(lead + length) + ",atrim=start_sample=" + std::to_string(lead) +
             ":end_sample=" + std::to_string(lead + length) + ",asetpts=N/SR/TB[" + label + "];";
    joined += "[" + label + "]";
  }
  graph += joined + "concat=n=" + std::to_string(request.parts.size()) + ":v=0:a=1[parts]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[parts]", "-ac", "1", "-ar", rate_text, "-f", "s16le",
                           "-c:a", "pcm_s16le", "pipe:1"});
  return args;
}

// "file:" makes ffmpeg take the path literally (a name with a colon is no protocol).
std::vector<std::string> input_arguments(const PcmRequest& request, bool overwrite) {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error"};
  if (overwrite) args.push_back("-y");
  args.insert(args.end(), {"-i", "file:" + request.path});
  return args;
}
}  // namespace

std::vector<std::string> pcm_arguments(const PcmRequest& request) {
  if (!request.parts.empty()) return parts_arguments(request);
  auto args = input_arguments(request, request.head_file.has_value());
  append_mono_output(args, request, request.sample_rate, request.start_sample, request.end_sample, "pipe:1");
  if (request.head_file) {
    append_mono_output(args, request, request.head_rate, std::nullopt, request.head_samples,
                       "file:" + request.head_file->string());
  }
  return args;
}

std::vector<std::string> pcm_frame_arguments(const PcmRequest& request) {
  // WAV carries the rate, the channel count and the layout's mask ahead of the samples; bitexact keeps the
  // muxer's own tags out of the header.
  auto args = input_arguments(request, false);
  args.insert(args.end(), {"-map", "0:a:" + std::to_string(request.stream), "-vn", "-sn", "-dn", "-af",
                           timeline_filter(request.start_sample, request.end_sample), "-c:a", "pcm_f32le", "-f", "wav",
                           "-bitexact", "-fflags", "+bitexact", "pipe:1"});
  return args;
}

namespace {
// Reads ffmpeg's WAV header from the front of the pipe: the RIFF chunks up to "data".
class WavHeader {
 public:
  enum class State { NeedMore, Done, Bad };
  // Consumes bytes from `bytes` up to the end of the header; `used` says how many.
  State feed(const char* bytes, std::size_t size, std::size_t& used) {
    used = 0;
    while (used < size) {
      buffer_.push_back(bytes[used++]);
      const State state = parse();
      if (state != State::NeedMore) return state;
      if (buffer_.size() > max_header_bytes) return State::Bad;
    }
    return State::NeedMore;
  }
  const PcmFormat& format() const { return format_; }

 private:
  static constexpr std::size_t max_header_bytes = 64 * 1024;
  static std::uint32_t u32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
  }
  static unsigned u16(const std::string& s, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(s[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8;
  }
  State parse() {
    if (chunk_start_ == 0) {
      if (buffer_.size() < 12) return State::NeedMore;
      if (buffer_.compare(0, 4, "RIFF") != 0 || buffer_.compare(8, 4, "WAVE") != 0) return State::Bad;
      chunk_start_ = 12;
    }
    if (buffer_.size() < chunk_start_ + 8) return State::NeedMore;
    const std::string id = buffer_.substr(chunk_start_, 4);
    const std::uint32_t length = u32(buffer_, chunk_start_ + 4);
    if (id == "data") {
      if (!has_format_) return State::Bad;
      return State::Done;
    }
    if (length > max_header_bytes) return State::Bad;
    const std::size_t end = chunk_start_ + 8 + length + (length & 1);
    if (buffer_.size() < end) return State::NeedMore;
    if (id == "fmt ") {
      if (length < 16) return State::Bad;
      const std::size_t at = chunk_start_ + 8;
      const unsigned tag = u16(buffer_, at);
      format_.channels = u16(buffer_, at + 2);
      format_.sample_rate = u32(buffer_, at + 4);
      const unsigned bits = u16(buffer_, at + 14);
      unsigned sub_tag = tag;
      if (tag == 0xFFFE && length >= 40) {
        format_.channel_mask = u32(buffer_, at + 20);
        sub_tag = u16(buffer_, at + 24);
      }
      if (sub_tag != 3 || bits != 32 || format_.channels == 0 || format_.sample_rate == 0) return State::Bad;
      has_format_ = true;
    }
    chunk_start_ = end;
    return State::NeedMore;
  }

  std::string buffer_;
  std::size_t chunk_start_ = 0;
  bool has_format_ = false;
  PcmFormat format_;
};

// The mono stream's sink, for decode_pcm's callers.
class CallbackSink final : public PcmSink {
 public:
  explicit CallbackSink(const std::function<void(std::span<const float>)>& sink) : sink_(sink) {}
  void begin(const PcmFormat&) override {}
  bool push(std::span<const float> frames) override {
    sink_(frames);
    return true;
  }

 private:
  const std::function<void(std::span<const float>)>& sink_;
};

Result<PcmOutcome> run_decode(const PcmRequest& request, const std::vector<std::string>& args, bool with_header,
                              PcmSink& sink) {
  if (request.cancel && request.cancel->is_raised()) {
    return fail(AppError::other(request.purpose + " was stopped before decoding " + shown(request.path)));
  }
  auto spawned = os::ChildProcess::spawn({request.ffmpeg, args, os::OutputMode::Pipe, os::OutputMode::Pipe, {}});
  if (auto* ec = std::get_if<std::error_code>(&spawned)) {
    return fail(AppError::tool_unavailable("cannot start ffmpeg (" + request.ffmpeg.string() + "): " + ec->message()));
  }
  auto& child = std::get<os::ChildProcess>(spawned);
  auto deadline = Clock::now() + request.deadline;
  const int cancel_fd = request.cancel ? request.cancel->wait_fd() : -1;
  std::string complaint;
  std::vector<char> bytes(1 << 16);
  std::size_t carried = 0;  // bytes of an incomplete frame kept from the last read
  std::size_t frames = 0;
  std::vector<float> block;
  WavHeader header;
  bool in_header = with_header;
  PcmFormat format{request.sample_rate, 1, 0};
  // The mono stream travels as 16-bit samples, the frames as floats.
  std::size_t frame_bytes = with_header ? sizeof(float) : sizeof(std::int16_t);
  // The deadline's growth, counted in whole seconds of audio.
  std::size_t credited_seconds = 0;
  if (!with_header) sink.begin(format);
  enum class Stop { None, Cancelled, TimedOut, TooLong, BadHeader, BySink } stop = Stop::None;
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
        std::size_t total = carried + static_cast<std::size_t>(n);
        if (in_header) {
          std::size_t used = 0;
          const auto state = header.feed(bytes.data(), total, used);
          if (state == WavHeader::State::Bad) {
            stop = Stop::BadHeader;
            break;
          }
          std::memmove(bytes.data(), bytes.data() + used, total - used);
          total -= used;
          if (state == WavHeader::State::Done) {
            in_header = false;
            format = header.format();
            frame_bytes = sizeof(float) * format.channels;
            if (bytes.size() < frame_bytes * 1024) bytes.resize(frame_bytes * 1024);
            sink.begin(format);
          }
        }
        if (in_header) {
          carried = 0;
          continue;
        }
        const std::size_t whole = total / frame_bytes;
        block.resize(whole * format.channels);
        if (with_header) {
          // A read shorter than one frame leaves the block empty, and an empty vector may have no storage.
          if (whole > 0) std::memcpy(block.data(), bytes.data(), whole * frame_bytes);
        } else {
          for (std::size_t i = 0; i < whole; ++i) {
            std::int16_t value;
            std::memcpy(&value, bytes.data() + i * sizeof value, sizeof value);
            block[i] = static_cast<float>(value) * (1.0f / 32768.0f);
          }
        }
        carried = total - whole * frame_bytes;
        std::memmove(bytes.data(), bytes.data() + whole * frame_bytes, carried);
        frames += whole;
        if (request.max_samples && frames > request.max_samples) {
          stop = Stop::TooLong;
          break;
        }
        if (request.deadline_per_audio_second.count() > 0) {
          const std::size_t seconds = frames / format.sample_rate;
          deadline += request.deadline_per_audio_second * static_cast<long>(seconds - credited_seconds);
          credited_seconds = seconds;
        }
        if (!block.empty() && !sink.push(block)) {
          stop = Stop::BySink;
          break;
        }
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
      case Stop::BySink: return PcmOutcome::StoppedBySink;
      case Stop::Cancelled:
        return fail(AppError::other(request.purpose + " was stopped while decoding " + shown(request.path)));
      case Stop::TimedOut:
        return fail(AppError::other("decoding " + shown(request.path) + " for " + request.purpose +
                                    " took longer than " + ffmpeg::seconds_text(request.deadline) +
                                    (credited_seconds ? " and its audio's share" : "") + " and was stopped"));
      case Stop::BadHeader:
        return fail(AppError::other("ffmpeg's decoded audio of " + shown(request.path) +
                                    " did not start with the header asked for"));
      default:
        return fail(AppError::other("decoding " + shown(request.path) + " for " + request.purpose +
                                    " was stopped: its audio is longer than the analysis takes"));
    }
  }
  const os::ExitStatus status = child.wait();
  if (os::exited_cleanly(status)) {
    if (in_header) {
      return fail(
          AppError::other("ffmpeg gave no decoded audio for " + shown(request.path) + " (its header never came)"));
    }
    return PcmOutcome::Decoded;
  }
  if (complaint.find("matches no streams") != std::string::npos) return PcmOutcome::NoAudio;
  return fail(AppError::other("ffmpeg could not decode the audio of " + shown(request.path) + " (" +
                              ffmpeg::ending_text(status) + "): " + last_line(complaint)));
}
}  // namespace

Result<PcmOutcome> decode_pcm(const PcmRequest& request, const std::function<void(std::span<const float>)>& sink) {
  CallbackSink callback(sink);
  return run_decode(request, pcm_arguments(request), false, callback);
}

Result<PcmOutcome> decode_pcm_frames(const PcmRequest& request, PcmSink& sink) {
  return run_decode(request, pcm_frame_arguments(request), true, sink);
}

}  // namespace trackweld::media
