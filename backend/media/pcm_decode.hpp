#pragma once
// A stream of PCM from the checked ffmpeg: the first audio stream of a file, downmixed to mono at a chosen rate,
// as 16-bit PCM through a pipe (floats from -1 to 1 here), handed on in blocks as they arrive (nothing of the whole
// file is held here).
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
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/cancel_signal.hpp"

namespace trackweld::media {

struct PcmRequest {
  std::filesystem::path ffmpeg;  // the checked executable
  std::string path;              // absolute
  unsigned sample_rate = 4000;
  // A part of the timeline only, in samples at sample_rate (end excluded); the decode still starts at the
  // beginning and drops what comes before.
  std::optional<std::int64_t> start_sample;
  std::optional<std::int64_t> end_sample;
  // Instead of the whole stream: these parts of it [first, end) in samples at sample_rate (first >= 0, in order),
  // each found by a seek of its own and handed on one after another, each exactly end - first samples long (padded
  // with silence past the stream's end). The seek puts a part on the same timeline as the whole stream's decode
  // (within a millisecond); a few hundred milliseconds of audio are decoded ahead of each part and dropped.
  std::vector<std::pair<std::int64_t, std::int64_t>> parts;
  // Besides the stream: the first head_samples at head_rate written to this file (16-bit mono PCM), by the same
  // ffmpeg run from the same decode.
  std::optional<std::filesystem::path> head_file;
  unsigned head_rate = 48000;
  std::int64_t head_samples = 0;
  std::chrono::milliseconds deadline{std::chrono::minutes(10)};
  // More samples than this stop the decode with an error (a file far longer than any episode).
  std::size_t max_samples = 0;  // 0: no limit
  const CancelSignal* cancel = nullptr;
};

enum class PcmOutcome {
  Decoded,
  NoAudio,  // the file has no audio stream
};

// The samples arrive through `sink` in order. Fails when ffmpeg cannot start, fails, runs past its deadline or
// past max_samples, and when `cancel` is raised (the child is killed in each case, and also when this process
// ends: os::ChildProcess).
Result<PcmOutcome> decode_pcm(const PcmRequest& request, const std::function<void(std::span<const float>)>& sink);

// The arguments of that run (for tests and benches).
std::vector<std::string> pcm_arguments(const PcmRequest& request);

// The error text of a decode stopped by its cancel signal.
bool is_stopped_error(const AppError& error);

}  // namespace trackweld::media
