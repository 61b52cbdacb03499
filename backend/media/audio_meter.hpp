#pragma once
// The audio meter: loudness (ITU-R BS.1770-4 with EBU R128's gating, through libebur128), loudness range, the
// momentary and short-term maxima and the short-term curve, true and sample peaks per channel, clipped runs,
// silent spans, DC offset and the correlation of the front pair, all in one pass over the stream's samples at
// their own rate. Memory does not grow with the length (the gating keeps histograms; the lists are capped).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "media/loudness_layout.hpp"
#include "media/pcm_decode.hpp"

namespace trackweld::media {

struct MeterSettings {
  // A silent span: every channel's samples below this level for at least this long.
  double silence_below_dbfs = -60.0;
  double min_silence_sec = 2.0;
  // A clipped run: at least this many consecutive samples of one channel at or above full scale on the same side
  // (positive or negative). Full scale is
  // the highest 16-bit code (32767/32768), which a clipped 16-bit file reaches and never passes.
  double clip_level = 32767.0 / 32768.0;
  std::size_t min_clip_samples = 3;
  // The short-term curve: a value every 0.1 s, twice as coarse each time it would pass this many values.
  std::size_t max_short_term_values = 6000;
  // Out of phase: the front pair's correlation over a one-second window below this, both channels above
  // the silence level.
  double out_of_phase_below = -0.5;
  // Spans and runs listed at most (the counts say how many there were).
  std::size_t max_listed = 1000;
};

struct TimeSpan {
  double start_sec = 0;
  double end_sec = 0;
};

struct ClippedRun {
  double start_sec = 0;
  double end_sec = 0;
  unsigned channel = 0;  // index in the stream
  std::size_t samples = 0;
};

struct ChannelMeasurement {
  ChannelPlace place;
  double true_peak_dbtp = 0;  // -inf for a channel of zeros
  double sample_peak_dbfs = 0;
  double dc_offset = 0;  // the mean sample value, full scale 1.0
};

// Loudness figures are -inf where nothing passed the gates (silence) or there was too little to gate.
struct AudioMeasurement {
  unsigned channels = 0;
  unsigned sample_rate = 0;
  double duration_sec = 0;
  double integrated_lufs = 0;
  double loudness_range_lu = 0;   // NaN when the track is shorter than one short-term window (3 s)
  double max_momentary_lufs = 0;  // over whole 400 ms windows
  double max_short_term_lufs = 0; // over whole 3 s windows
  double true_peak_dbtp = 0;      // the highest channel's
  double sample_peak_dbfs = 0;
  bool silent = false;             // long enough to gate, and nothing above the absolute gate
  bool too_short_to_gate = false;  // shorter than one 400 ms block
  bool too_short_for_range = false;
  std::vector<ChannelMeasurement> per_channel;
  std::vector<ClippedRun> clipped_runs;  // the first max_listed
  std::size_t clipped_run_count = 0;
  std::size_t clipped_samples = 0;
  std::vector<TimeSpan> silences;  // the first max_listed
  std::size_t silence_count = 0;
  double short_term_step_sec = 0.1;
  std::vector<double> short_term;  // -inf for a silent window; value i ends at (i + 1) * step
  std::optional<double> correlation;  // the front pair's, over the whole track (none without a pair or signal)
  std::vector<TimeSpan> out_of_phase;
};

// A sink of one decoding pass; finish() once the pass has ended.
class AudioMeter final : public PcmSink {
 public:
  explicit AudioMeter(MeterSettings settings = {});
  ~AudioMeter() override;
  AudioMeter(const AudioMeter&) = delete;
  AudioMeter& operator=(const AudioMeter&) = delete;

  void begin(const PcmFormat& format) override;
  // Stops the pass (false) at a sample that is not a number or infinite, or when the meter cannot start.
  bool push(std::span<const float> frames) override;
  // The figures, or why there are none (what push stopped at). `source` names the file in the errors.
  Result<AudioMeasurement> finish(const std::string& source);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// {"integratedLufs", ...}: the analyze_audio answer; every -inf or NaN is null, with the flags saying why.
nlohmann::ordered_json to_json(const AudioMeasurement& measurement);

}  // namespace trackweld::media
