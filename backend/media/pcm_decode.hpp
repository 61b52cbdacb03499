#pragma once
// A stream of PCM from the checked ffmpeg: an audio stream of a file (the first by default), downmixed to mono at
// a chosen rate as 16-bit PCM through a pipe (floats from -1 to 1 here), or at its own rate with every channel as
// 32-bit floats, handed on in blocks as they arrive (nothing of the whole file is held here).
//
// The samples are on the file's own timeline as ffmpeg plays it when it muxes the file (no -copyts: the file's
// start time is its zero): the stream's start time, edit lists and the codec's priming are applied by the demuxer
// and decoder, and `aresample=first_pts=0` pads a stream that starts after zero with silence and drops what lies
// before it, so sample n is at n / rate seconds on that timeline.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/cancel_signal.hpp"

namespace trackweld::media {

// What a decode is for, as its errors say it; a stopped decode's error starts with "<purpose> was stopped".
inline constexpr std::string_view sync_purpose = "the sync analysis";
inline constexpr std::string_view meter_purpose = "the audio measurement";

struct PcmRequest {
  std::filesystem::path ffmpeg;  // the checked executable
  std::string path;              // absolute
  unsigned sample_rate = 4000;
  // A part of the timeline only, in samples at sample_rate (end excluded); the decode still starts at the
  // beginning and drops what comes before.
  std::optional<std::int64_t> start_sample;
  std::optional<std::int64_t> end_sample;
  // Besides the stream: the first head_samples at head_rate written to this file (16-bit mono PCM), by the same
  // ffmpeg run from the same decode (decode_pcm only).
  std::optional<std::filesystem::path> head_file;
  unsigned head_rate = 48000;
  std::int64_t head_samples = 0;
  std::chrono::milliseconds deadline{std::chrono::minutes(10)};
  // The deadline moves on by this much for every second of audio decoded, so a long file gets time in proportion
  // to its length while a stalled decode still ends at `deadline`.
  std::chrono::milliseconds deadline_per_audio_second{0};
  // More samples than this stop the decode with an error (a file far longer than any episode); in frames (one
  // sample of every channel) for decode_pcm_frames.
  std::size_t max_samples = 0;  // 0: no limit
  const CancelSignal* cancel = nullptr;
  // The index among the file's audio streams.
  unsigned stream = 0;
  // What the decode is for, in its error texts ("decoding 'x' for the sync analysis took longer than ...").
  std::string purpose = std::string(sync_purpose);
};

enum class PcmOutcome {
  Decoded,
  NoAudio,        // the file has no audio stream (or none with that index)
  StoppedBySink,  // decode_pcm_frames: the sink asked to stop
};

// The samples of decode_pcm_frames: the stream's own rate and channels, in the order of the layout's mask
// (WAVE_FORMAT_EXTENSIBLE's dwChannelMask bits: FL, FR, FC, LFE, BL, BR, FLC, FRC, BC, SL, SR, ...); 0 when the
// stream's layout names no positions.
struct PcmFormat {
  unsigned sample_rate = 0;
  unsigned channels = 0;
  std::uint32_t channel_mask = 0;
};

// Where a decoding pass pushes its samples: every consumer of a pass (the loudness meter, later the sync
// features beside it) is one of these, so one decode can feed several.
class PcmSink {
 public:
  virtual ~PcmSink() = default;
  // Once, before any frames.
  virtual void begin(const PcmFormat& format) = 0;
  // Interleaved whole frames, in order. Returning false stops the decode (PcmOutcome::StoppedBySink).
  virtual bool push(std::span<const float> frames) = 0;
};

// The samples arrive through `sink` in order. Fails when ffmpeg cannot start, fails, runs past its deadline or
// past max_samples, and when `cancel` is raised (the child is killed in each case, and also when this process
// ends: os::ChildProcess).
Result<PcmOutcome> decode_pcm(const PcmRequest& request, const std::function<void(std::span<const float>)>& sink);

// The same pass at the stream's own rate with every channel as it is (request.sample_rate is not used). The format
// travels in the stream itself (ffmpeg writes a WAV header ahead of the samples), so it is what the decoder made.
Result<PcmOutcome> decode_pcm_frames(const PcmRequest& request, PcmSink& sink);

// The arguments of those runs (for tests and benches).
std::vector<std::string> pcm_arguments(const PcmRequest& request);
std::vector<std::string> pcm_frame_arguments(const PcmRequest& request);

// The error text of a decode stopped by its cancel signal (or of an analysis stopped around one).
bool is_stopped_error(const AppError& error);

}  // namespace trackweld::media
