#include "media/audio_meter_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/utf8.hpp"

namespace trackweld::media {

namespace {

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
unsigned le16(const unsigned char* p) { return unsigned{p[0]} | unsigned{p[1]} << 8; }

// A plain WAVE file's samples as the decoder would give them: integer PCM of 16, 24 or 32 bits or 32-bit floats,
// one or two channels (or an explicit channel mask of as many channels), little-endian, the "data" chunk from
// its start to its stated end or the file's. What ffmpeg would have to guess (a layout of more channels without a
// mask), other encodings, RF64 and anything unexpected go to ffmpeg: nullopt.
struct WavLayout {
  PcmFormat format;
  unsigned bits = 0;
  bool is_float = false;
  std::uint64_t data_at = 0;
  std::uint64_t data_bytes = 0;
};

std::optional<WavLayout> plain_wav_layout(int fd, std::uint64_t file_size) {
  unsigned char head[12];
  if (::pread(fd, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WavLayout layout;
  bool has_format = false;
  std::uint64_t at = 12;
  for (int chunks = 0; chunks < 64 && at + 8 <= file_size; ++chunks) {
    unsigned char chunk[8];
    if (::pread(fd, chunk, 8, static_cast<off_t>(at)) != 8) return std::nullopt;
    const std::uint32_t length = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!has_format || length == 0 || length == 0xFFFFFFFFu) return std::nullopt;
      layout.data_at = at + 8;
      layout.data_bytes = std::min<std::uint64_t>(length, file_size - layout.data_at);
      return layout;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || length > 64) return std::nullopt;
      unsigned char fmt[64];
      if (::pread(fd, fmt, length, static_cast<off_t>(at + 8)) != static_cast<ssize_t>(length)) return std::nullopt;
      unsigned tag = le16(fmt);
      layout.format.channels = le16(fmt + 2);
      layout.format.sample_rate = le32(fmt + 4);
      const unsigned block = le16(fmt + 12);
      layout.bits = le16(fmt + 14);
      if (tag == 0xFFFE) {
        if (length < 40) return std::nullopt;
        layout.format.channel_mask = le32(fmt + 20);
        static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (std::memcmp(fmt + 26, tail, 14) != 0 || le16(fmt + 18) != layout.bits) return std::nullopt;
        tag = le16(fmt + 24);
        if (static_cast<unsigned>(__builtin_popcount(layout.format.channel_mask)) != layout.format.channels) {
          return std::nullopt;
        }
      } else if (layout.format.channels > 2) {
        return std::nullopt;
      } else {
        // The layouts ffmpeg gives one and two channels without a mask: centre, and front left and right.
        layout.format.channel_mask = layout.format.channels == 1 ? 0x4 : 0x3;
      }
      layout.is_float = tag == 3;
      const bool known = (tag == 1 && (layout.bits == 16 || layout.bits == 24 || layout.bits == 32)) ||
                         (tag == 3 && layout.bits == 32);
      if (!known || layout.format.channels == 0 || layout.format.sample_rate == 0 ||
          block != layout.format.channels * layout.bits / 8) {
        return std::nullopt;
      }
      has_format = true;
    }
    at += 8 + std::uint64_t{length} + (length & 1);
  }
  return std::nullopt;
}

float sample_of(const unsigned char* p, const WavLayout& layout) {
  switch (layout.bits) {
    case 16: return static_cast<float>(static_cast<std::int16_t>(le16(p))) * (1.0f / 32768.0f);
    case 24: {
      // Widened to 32 bits as the decoder does, then scaled alike: exact, 24 significant bits fit a float.
      const std::int32_t widened = static_cast<std::int32_t>((std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) |
                                                             (std::uint32_t{p[2]} << 24));
      return static_cast<float>(widened) * (1.0f / 2147483648.0f);
    }
    default:
      if (layout.is_float) {
        float value;
        const std::uint32_t bits = le32(p);
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      return static_cast<float>(static_cast<std::int32_t>(le32(p))) * (1.0f / 2147483648.0f);
  }
}

}  // namespace

std::optional<Result<AudioMeasurement>> measure_plain_wav(const std::string& path, const CancelSignal* cancel,
                                                          const MeterSettings& settings) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto layout = plain_wav_layout(fd, static_cast<std::uint64_t>(info.st_size));
  if (!layout) return std::nullopt;
  const std::size_t frame_bytes = std::size_t{layout->format.channels} * layout->bits / 8;
  const std::uint64_t frames = layout->data_bytes / frame_bytes;
  if (frames > meter_max_frames) return std::nullopt;  // ffmpeg's pass says so in its words
  AudioMeter meter(settings);
  meter.begin(layout->format);
  constexpr std::size_t block_frames = 16384;
  std::vector<unsigned char> bytes(block_frames * frame_bytes);
  std::vector<float> samples;
  std::uint64_t done = 0;
  while (done < frames) {
    if (cancel && cancel->is_raised()) {
      return Result<AudioMeasurement>(fail(
          AppError::other(std::string(meter_purpose) + " was stopped while decoding '" + utf8::lossy(path) + "'")));
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block_frames, frames - done));
    const std::size_t want = count * frame_bytes;
    const ssize_t got = ::pread(fd, bytes.data(), want, static_cast<off_t>(layout->data_at + done * frame_bytes));
    if (got != static_cast<ssize_t>(want)) return std::nullopt;  // the file changed under us: ffmpeg reads it
    samples.resize(count * layout->format.channels);
    const std::size_t step = layout->bits / 8;
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = sample_of(bytes.data() + i * step, *layout);
    if (!meter.push(samples)) break;
    done += count;
  }
  return meter.finish(path);
}

Result<AudioMeasurement> measure_audio(const std::filesystem::path& ffmpeg, const std::string& path, unsigned stream,
                                       const CancelSignal* cancel, const MeterSettings& settings) {
  // A plain PCM WAVE file (a dub as most studios deliver it) is read here: starting ffmpeg costs more than
  // measuring a short track.
  if (stream == 0) {
    if (auto measured = measure_plain_wav(path, cancel, settings)) return std::move(*measured);
  }
  PcmRequest request;
  request.ffmpeg = ffmpeg;
  request.path = path;
  request.stream = stream;
  request.deadline = meter_base_deadline;
  request.deadline_per_audio_second = meter_deadline_per_audio_second;
  request.max_samples = meter_max_frames;
  request.cancel = cancel;
  request.purpose = std::string(meter_purpose);
  AudioMeter meter(settings);
  auto outcome = decode_pcm_frames(request, meter);
  if (!outcome) return fail(outcome.error());
  if (*outcome == PcmOutcome::NoAudio) {
    return fail(AppError::probe("'" + utf8::lossy(path) + "' has no audio stream" +
                                (stream ? " number " + std::to_string(stream + 1) : std::string()) + " to measure"));
  }
  return meter.finish(path);
}

}  // namespace trackweld::media
