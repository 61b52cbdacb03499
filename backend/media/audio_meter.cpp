#include "media/audio_meter.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utf8.hpp"
#include "media/loudness_gating.hpp"
#include "media/loudness_true_peak.hpp"

namespace trackweld::media {

namespace {
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

double decibels(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : minus_infinity; }

// LUFS of a mean K-weighted energy (BS.1770's -0.691 dB offset), and back.
double lufs_of_energy(double energy) { return energy > 0 ? -0.691 + 10.0 * std::log10(energy) : minus_infinity; }
double energy_of_lufs(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0; }

int ebur128_channel(const ChannelPlace& place) {
  switch (place.weight) {
    case LoudnessWeight::Excluded: return EBUR128_UNUSED;
    case LoudnessWeight::Surround: return EBUR128_LEFT_SURROUND;
    case LoudnessWeight::Full: break;
  }
  if (place.name == "FL") return EBUR128_LEFT;
  if (place.name == "FR") return EBUR128_RIGHT;
  return EBUR128_CENTER;
}

struct SpanList {
  std::vector<TimeSpan> listed;
  std::size_t count = 0;
  void add(TimeSpan span, std::size_t max_listed) {
    ++count;
    if (listed.size() < max_listed) listed.push_back(span);
  }
};
}  // namespace

struct AudioMeter::State {
  MeterSettings settings;
  bool begun = false;
  std::optional<std::string> problem;  // why the pass was stopped
  PcmFormat format;
  std::vector<ChannelPlace> places;
  ebur128_state* meter = nullptr;
  std::uint64_t frames = 0;

  // Loudness steps of 100 ms: their mean energies make the 400 ms momentary and the 3 s short-term windows.
  std::size_t step_frames = 0;
  std::size_t into_step = 0;
  std::vector<double> step_energies;  // the last 30, a ring
  std::size_t steps = 0;
  double max_momentary = minus_infinity;
  double max_short_term = minus_infinity;
  LoudnessHistogram blocks;       // 400 ms, every 100 ms
  LoudnessHistogram short_terms;  // 3 s, every 100 ms
  std::vector<double> curve;
  std::size_t curve_stride = 1;  // steps per curve value

  // Per channel.
  std::vector<TruePeak> true_peaks;
  std::vector<float> peaks;
  std::vector<double> sums;
  std::vector<std::size_t> clip_lengths;
  std::vector<int> clip_rails;  // +1, -1 or 0: the rail the current run is on
  std::vector<ClippedRun> clipped_runs;
  std::size_t clipped_run_count = 0;
  std::size_t clipped_samples = 0;
  float clip_level = 1.0f;

  // Silence, in blocks of 10 ms.
  float silence_level = 0;
  std::size_t block_frames = 0;
  std::size_t into_block = 0;
  float block_peak = 0;
  std::optional<std::uint64_t> silent_since;
  SpanList silences;

  // The front pair.
  std::optional<std::pair<unsigned, unsigned>> pair;
  double ll = 0, rr = 0, lr = 0;
  double window_ll = 0, window_rr = 0, window_lr = 0;
  std::size_t into_window = 0;
  std::optional<std::uint64_t> out_of_phase_since;
  SpanList out_of_phase;

  ~State() {
    if (meter) ebur128_destroy(&meter);
  }

  double seconds(std::uint64_t frame) const { return static_cast<double>(frame) / format.sample_rate; }

  void end_step() {
    double lufs = minus_infinity;
    ebur128_loudness_window(meter, 100, &lufs);
    step_energies[steps % step_energies.size()] = energy_of_lufs(lufs);
    ++steps;
    // The mean energy of the last `count` steps (of those there are, at the start).
    auto window_energy = [&](std::size_t count) {
      const std::size_t n = std::min(count, steps);
      double sum = 0;
      for (std::size_t i = 0; i < n; ++i) sum += step_energies[(steps - 1 - i) % step_energies.size()];
      return sum / static_cast<double>(n);
    };
    if (steps >= 4) {
      const double momentary = window_energy(4);
      blocks.add(momentary);
      max_momentary = std::max(max_momentary, lufs_of_energy(momentary));
    }
    const double short_term = lufs_of_energy(window_energy(30));
    if (steps >= 30) {
      short_terms.add(window_energy(30));
      max_short_term = std::max(max_short_term, short_term);
    }
    if (steps % curve_stride != 0) return;
    curve.push_back(short_term);
    if (curve.size() >= settings.max_short_term_values) {
      // Twice as coarse: the values that end on the new step stay.
      for (std::size_t i = 1; i < curve.size(); i += 2) curve[i / 2] = curve[i];
      curve.resize(curve.size() / 2);
      curve_stride *= 2;
    }
  }

  void end_clip(unsigned channel, std::uint64_t end_frame) {
    const std::size_t length = clip_lengths[channel];
    clip_lengths[channel] = 0;
    if (length < settings.min_clip_samples) return;
    ++clipped_run_count;
    clipped_samples += length;
    if (clipped_runs.size() < settings.max_listed) {
      clipped_runs.push_back({seconds(end_frame - length), seconds(end_frame), channel, length});
    }
  }

  void end_silence(std::uint64_t end_frame) {
    if (!silent_since) return;
    if (seconds(end_frame - *silent_since) >= settings.min_silence_sec) {
      silences.add({seconds(*silent_since), seconds(end_frame)}, settings.max_listed);
    }
    silent_since.reset();
  }

  void end_block(std::uint64_t end_frame, std::size_t length) {
    if (block_peak < silence_level) {
      if (!silent_since) silent_since = end_frame - length;
    } else {
      end_silence(end_frame - length);
    }
    block_peak = 0;
    into_block = 0;
  }

  void end_window(std::uint64_t end_frame, std::size_t length) {
    const double floor = static_cast<double>(length) * silence_level * silence_level;
    const bool opposed = window_ll > floor && window_rr > floor &&
                         window_lr / std::sqrt(window_ll * window_rr) < settings.out_of_phase_below;
    if (opposed && !out_of_phase_since) out_of_phase_since = end_frame - length;
    if (!opposed) end_out_of_phase(end_frame - length);
    window_ll = window_rr = window_lr = 0;
    into_window = 0;
  }

  void end_out_of_phase(std::uint64_t end_frame) {
    if (out_of_phase_since) out_of_phase.add({seconds(*out_of_phase_since), seconds(end_frame)}, settings.max_listed);
    out_of_phase_since.reset();
  }

  // The figures of `count` frames that are not loudness; false at a sample that is not a finite number.
  bool scan(const float* data, std::size_t count) {
    const unsigned channels = format.channels;
    for (std::size_t i = 0; i < count; ++i) {
      const float* frame = data + i * channels;
      float frame_peak = 0;
      for (unsigned c = 0; c < channels; ++c) {
        const float x = frame[c];
        const float magnitude = std::fabs(x);
        if (!(magnitude <= std::numeric_limits<float>::max())) {
          problem = "holds samples that are not numbers (NaN) or infinite, the first at " +
                    std::to_string(seconds(frames + i)) + " s on channel " + std::to_string(c + 1) +
                    ", so its loudness cannot be measured";
          return false;
        }
        peaks[c] = std::max(peaks[c], magnitude);
        sums[c] += x;
        // A run stays on one rail: a sine whose samples alternate at +1 and -1 is not clipped.
        const int rail = magnitude >= clip_level ? (x > 0 ? 1 : -1) : 0;
        if (rail != clip_rails[c] && clip_lengths[c]) end_clip(c, frames + i);
        clip_rails[c] = rail;
        if (rail) ++clip_lengths[c];
        frame_peak = std::max(frame_peak, magnitude);
      }
      block_peak = std::max(block_peak, frame_peak);
      if (++into_block == block_frames) end_block(frames + i + 1, block_frames);
      if (pair) {
        const double l = frame[pair->first], r = frame[pair->second];
        window_ll += l * l;
        window_rr += r * r;
        window_lr += l * r;
        if (++into_window == format.sample_rate) {
          ll += window_ll;
          rr += window_rr;
          lr += window_lr;
          end_window(frames + i + 1, format.sample_rate);
        }
      }
    }
    return true;
  }
};

AudioMeter::AudioMeter(MeterSettings settings) : state_(std::make_unique<State>()) { state_->settings = settings; }

AudioMeter::~AudioMeter() = default;

void AudioMeter::begin(const PcmFormat& format) {
  State& s = *state_;
  s.begun = true;
  s.format = format;
  s.places = channel_places(format.channels, format.channel_mask);
  // libebur128 filters (K-weighting, channel weights); the gates and the true peak are ours.
  s.meter = ebur128_init(format.channels, format.sample_rate, EBUR128_MODE_M);
  if (!s.meter) {
    s.problem = "cannot be measured: the loudness meter does not take " + std::to_string(format.channels) +
                " channels at " + std::to_string(format.sample_rate) + " Hz";
    return;
  }
  for (unsigned c = 0; c < format.channels; ++c) ebur128_set_channel(s.meter, c, ebur128_channel(s.places[c]));
  s.step_frames = std::max(1u, format.sample_rate / 10);
  s.step_energies.assign(30, 0.0);
  s.true_peaks.assign(format.channels, TruePeak(format.sample_rate));
  s.peaks.assign(format.channels, 0.0f);
  s.sums.assign(format.channels, 0.0);
  s.clip_lengths.assign(format.channels, 0);
  s.clip_rails.assign(format.channels, 0);
  s.clip_level = static_cast<float>(s.settings.clip_level);
  s.silence_level = static_cast<float>(std::pow(10.0, s.settings.silence_below_dbfs / 20.0));
  s.block_frames = std::max(1u, format.sample_rate / 100);
  s.pair = front_pair(s.places);
}

bool AudioMeter::push(std::span<const float> frames) {
  State& s = *state_;
  if (s.problem || !s.meter) return false;
  const std::size_t channels = s.format.channels;
  const float* data = frames.data();
  std::size_t left = frames.size() / channels;
  while (left > 0) {
    // Up to the end of the current 100 ms step, so the step's loudness is read where it ends.
    const std::size_t count = std::min(left, s.step_frames - s.into_step);
    if (!s.scan(data, count)) return false;
    for (std::size_t c = 0; c < channels; ++c) s.true_peaks[c].add(data + c, count, channels);
    if (ebur128_add_frames_float(s.meter, data, count) != EBUR128_SUCCESS) {
      s.problem = "cannot be measured: the loudness meter ran out of memory";
      return false;
    }
    s.frames += count;
    s.into_step += count;
    if (s.into_step == s.step_frames) {
      s.end_step();
      s.into_step = 0;
    }
    data += count * channels;
    left -= count;
  }
  return true;
}

Result<AudioMeasurement> AudioMeter::finish(const std::string& source) {
  State& s = *state_;
  const std::string shown = "'" + utf8::lossy(source) + "'";
  if (s.problem) return fail(AppError::other("the audio of " + shown + " " + *s.problem));
  if (!s.begun || !s.meter) return fail(AppError::other("the audio of " + shown + " could not be measured"));
  for (unsigned c = 0; c < s.format.channels; ++c) {
    if (s.clip_lengths[c]) s.end_clip(c, s.frames);
  }
  if (s.into_block) s.end_block(s.frames, s.into_block);
  s.end_silence(s.frames);
  if (s.pair) {
    s.ll += s.window_ll;
    s.rr += s.window_rr;
    s.lr += s.window_lr;
    if (s.into_window) s.end_window(s.frames, s.into_window);
    s.end_out_of_phase(s.frames);
  }

  AudioMeasurement m;
  m.channels = s.format.channels;
  m.sample_rate = s.format.sample_rate;
  m.duration_sec = s.seconds(s.frames);
  m.too_short_to_gate = s.steps < 4;
  m.too_short_for_range = s.steps < 30;
  m.integrated_lufs = s.blocks.integrated();
  m.silent = !m.too_short_to_gate && !std::isfinite(m.integrated_lufs);
  m.loudness_range_lu = s.short_terms.range();
  m.max_momentary_lufs = s.max_momentary;
  m.max_short_term_lufs = s.max_short_term;
  m.true_peak_dbtp = minus_infinity;
  m.sample_peak_dbfs = minus_infinity;
  for (unsigned c = 0; c < s.format.channels; ++c) {
    ChannelMeasurement channel;
    channel.place = s.places[c];
    channel.true_peak_dbtp = decibels(s.true_peaks[c].peak());
    channel.sample_peak_dbfs = decibels(s.peaks[c]);
    channel.dc_offset = s.frames ? s.sums[c] / static_cast<double>(s.frames) : 0.0;
    m.true_peak_dbtp = std::max(m.true_peak_dbtp, channel.true_peak_dbtp);
    m.sample_peak_dbfs = std::max(m.sample_peak_dbfs, channel.sample_peak_dbfs);
    m.per_channel.push_back(std::move(channel));
  }
  m.clipped_runs = std::move(s.clipped_runs);
  m.clipped_run_count = s.clipped_run_count;
  m.clipped_samples = s.clipped_samples;
  m.silences = std::move(s.silences.listed);
  m.silence_count = s.silences.count;
  m.short_term_step_sec = 0.1 * static_cast<double>(s.curve_stride);
  m.short_term = std::move(s.curve);
  if (s.pair && s.ll > 0 && s.rr > 0) m.correlation = s.lr / std::sqrt(s.ll * s.rr);
  m.out_of_phase = std::move(s.out_of_phase.listed);
  return m;
}

namespace {
// A figure for JSON: null where it is not a finite number, else rounded to `places` decimals.
nlohmann::ordered_json figure(double value, int places = 3) {
  if (!std::isfinite(value)) return nullptr;
  const double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

nlohmann::ordered_json spans_json(const std::vector<TimeSpan>& spans) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& span : spans)
    list.push_back({{"startSec", figure(span.start_sec)}, {"endSec", figure(span.end_sec)}});
  return list;
}
}  // namespace

nlohmann::ordered_json to_json(const AudioMeasurement& m) {
  nlohmann::ordered_json out;
  out["integratedLufs"] = figure(m.integrated_lufs);
  out["loudnessRangeLu"] = figure(m.loudness_range_lu);
  out["truePeakDbtp"] = figure(m.true_peak_dbtp);
  out["samplePeakDbfs"] = figure(m.sample_peak_dbfs);
  out["maxMomentaryLufs"] = figure(m.max_momentary_lufs);
  out["maxShortTermLufs"] = figure(m.max_short_term_lufs);
  out["channels"] = m.channels;
  out["sampleRate"] = m.sample_rate;
  out["durationSec"] = figure(m.duration_sec);
  auto runs = nlohmann::ordered_json::array();
  for (const auto& run : m.clipped_runs) {
    runs.push_back({{"startSec", figure(run.start_sec, 6)},
                    {"endSec", figure(run.end_sec, 6)},
                    {"channel", run.channel},
                    {"samples", run.samples}});
  }
  out["clippedRuns"] = std::move(runs);
  out["silences"] = spans_json(m.silences);
  auto curve = nlohmann::ordered_json::array();
  for (double value : m.short_term) curve.push_back(figure(value, 2));
  out["shortTerm"] = std::move(curve);
  out["shortTermStepSec"] = figure(m.short_term_step_sec, 6);
  out["silent"] = m.silent;
  out["tooShortToGate"] = m.too_short_to_gate;
  out["tooShortForRange"] = m.too_short_for_range;
  out["clippedRunCount"] = m.clipped_run_count;
  out["clippedSamples"] = m.clipped_samples;
  out["silenceCount"] = m.silence_count;
  auto channels = nlohmann::ordered_json::array();
  for (const auto& channel : m.per_channel) {
    channels.push_back({{"position", channel.place.name},
                        {"countsInLoudness", channel.place.weight != LoudnessWeight::Excluded},
                        {"truePeakDbtp", figure(channel.true_peak_dbtp)},
                        {"samplePeakDbfs", figure(channel.sample_peak_dbfs)},
                        {"dcOffset", figure(channel.dc_offset, 6)}});
  }
  out["perChannel"] = std::move(channels);
  out["correlation"] = m.correlation ? figure(*m.correlation) : nlohmann::ordered_json(nullptr);
  out["outOfPhase"] = spans_json(m.out_of_phase);
  return out;
}

}  // namespace trackweld::media
