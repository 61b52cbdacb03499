#include "media/sync_detect.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <numeric>
#include <span>

#include "media/fft.hpp"
#include "media/pcm_decode.hpp"

namespace trackweld::media {

std::string_view sync_status_text(SyncStatus status) {
  switch (status) {
    case SyncStatus::Matched: return "matched";
    case SyncStatus::Unsure: return "unsure";
    case SyncStatus::NoMatch: return "no_match";
    case SyncStatus::NoReference: return "no_reference";
  }
  return "no_match";
}

const std::vector<ExactSpeed>& exact_speeds() {
  static const std::vector<ExactSpeed> speeds = {
      {1, 1, ""},
      {1001, 1000, "24 \u2192 23.976"},
      {1000, 1001, "23.976 \u2192 24"},
      {25, 24, "25 \u2192 24"},
      {24, 25, "24 \u2192 25"},
      {1001, 960, "25 \u2192 23.976"},
      {960, 1001, "23.976 \u2192 25"},
  };
  return speeds;
}

std::string exact_speed_label(const ExactSpeed& speed, double picture_fps) {
  const bool near_thousandth = (speed.num == 1001 && speed.den == 1000) || (speed.num == 1000 && speed.den == 1001);
  if (!near_thousandth) return speed.label;
  // The NTSC pair the picture belongs to: 24/23.976 by default, 30/29.97 or 60/59.94 (or their 1000/1001 kin).
  const char* whole = "24";
  const char* slowed = "23.976";
  auto near = [&](double rate) { return std::abs(picture_fps - rate) < 0.1; };
  if (near(30.0) || near(30000.0 / 1001.0)) {
    whole = "30";
    slowed = "29.97";
  } else if (near(60.0) || near(60000.0 / 1001.0)) {
    whole = "60";
    slowed = "59.94";
  }
  const std::string arrow = " \u2192 ";
  return speed.num == 1001 ? whole + arrow + slowed : slowed + arrow + whole;
}

nlohmann::ordered_json to_json(const SyncResult& result) {
  nlohmann::ordered_json out;
  out["status"] = sync_status_text(result.status);
  if (result.offset_ms) out["offsetMs"] = std::round(*result.offset_ms * 1000.0) / 1000.0;
  if (result.speed) {
    out["speed"] = *result.speed;
    if (!result.speed_label.empty()) out["speedLabel"] = result.speed_label;
    if (result.exact_speed) {
      out["speedFraction"] = std::to_string(result.exact_speed->num) + "/" + std::to_string(result.exact_speed->den);
    }
  }
  out["confidence"] = std::round(result.confidence * 1000.0) / 1000.0;
  out["spreadMs"] = std::round(result.spread_ms * 1000.0) / 1000.0;
  return out;
}

namespace {
// The coarse search looks this far either way for the offset (a slate, a pre-roll, a trimmed head).
constexpr double longest_reach_seconds = 300.0;
constexpr double near_reach_seconds = 45.0;
constexpr double coarse_segment_seconds = 20.0;
constexpr std::size_t coarse_segments = 3;
constexpr double window_seconds = 6.0;
constexpr double window_search_seconds = 0.5;
constexpr std::size_t most_windows = 32;
constexpr unsigned refine_rate = 48000;
constexpr double refine_seconds = 4.0;
constexpr double refine_margin_seconds = 0.02;
// A window or refine whose peak stands less than this far above its correlation's noise says nothing.
constexpr double clear_window_score = 6.0;
// A window agrees when its offset lies this close to the fitted line.
constexpr double agreeing_seconds = 0.002;
// The coarse peak's height against the noise: below `weak` nothing is shared; above `strong` the pair matches.
constexpr double weak_peak_score = 8.0;
constexpr double strong_peak_score = 12.0;
constexpr double silent_rms = 0.001;  // -60 dBFS
constexpr double quiet_window_rms = 0.0002;
// A fitted speed this close to an exact one is that one.
constexpr double exact_speed_tolerance = 20e-6;

// Sample `u` (fractional, in samples) of a signal through cubic interpolation; zero outside it.
template <class At>
float cubic_at(const At& at, std::ptrdiff_t size, double u) {
  const double floor_u = std::floor(u);
  const auto i = static_cast<std::ptrdiff_t>(floor_u);
  const float t = static_cast<float>(u - floor_u);
  auto sample = [&](std::ptrdiff_t k) { return k >= 0 && k < size ? at(static_cast<std::size_t>(k)) : 0.0f; };
  const float y0 = sample(i - 1), y1 = sample(i), y2 = sample(i + 1), y3 = sample(i + 2);
  const float a = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
  const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
  const float c = -0.5f * y0 + 0.5f * y2;
  return ((a * t + b) * t + c) * t + y1;
}

// The new audio as the picture would play it at `speed`: out[n] is its sound at conformed time t0 + n / rate,
// that is at its own time (t0 + n / rate) / speed. `at` reads the source at the same rate, from `first`.
template <class At>
void conformed(const At& at, std::ptrdiff_t size, double rate, double speed, double t0, std::int64_t first,
               std::span<float> out) {
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double own = (t0 + static_cast<double>(n) / rate) / speed;
    out[n] = cubic_at(at, size, own * rate - static_cast<double>(first));
  }
}

// A stretch of the reference from sample `first` (zero outside it).
template <class At>
void slice(const At& at, std::ptrdiff_t size, std::int64_t first, std::span<float> out) {
  for (std::size_t n = 0; n < out.size(); ++n) {
    const std::int64_t k = first + static_cast<std::int64_t>(n);
    out[n] = k >= 0 && k < size ? at(static_cast<std::size_t>(k)) : 0.0f;
  }
}

double rms_of(std::span<const float> values) {
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (float v : values) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(values.size()));
}

struct Peak {
  double lag = 0.0;   // fractional
  double score = 0.0;  // height over the correlation's RMS away from the peak
};

// The highest point of a correlation, placed between samples by a parabola, and how far it stands out.
Peak find_peak(std::span<const float> values, std::size_t guard) {
  if (values.empty()) return {};
  const auto best = static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i + guard >= best && i <= best + guard) continue;
    sum += static_cast<double>(values[i]) * values[i];
    ++count;
  }
  const double noise = count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  double delta = 0.0;
  if (best > 0 && best + 1 < values.size()) {
    const double l = values[best - 1], c = values[best], r = values[best + 1];
    const double denominator = l - 2.0 * c + r;
    if (denominator < 0.0) delta = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
  }
  return {static_cast<double>(best) + delta, noise > 0.0 ? values[best] / noise : 0.0};
}

// Unit-magnitude cross spectra, correlated: reuses one FFT and its buffers.
class Correlator {
 public:
  explicit Correlator(std::size_t size) : fft_(plan(size)), buffer_(size), bins_(size / 2 + 1) {}
  std::size_t size() const { return fft_.size(); }
  void spectrum(std::span<const float> signal, std::vector<std::complex<float>>& out) {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    std::copy(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(std::min(signal.size(), buffer_.size())),
              buffer_.begin());
    out.resize(fft_.size() / 2 + 1);
    fft_.forward(buffer_, out);
  }
  // out[lag] for lag 0 .. out.size() - 1: the probe against the reference moved by lag samples.
  void correlate(const std::vector<std::complex<float>>& probe, const std::vector<std::complex<float>>& reference,
                 std::span<float> out, double low_fraction = 0.0, double high_fraction = 1.0) {
    const std::size_t bins = bins_.size();
    const auto low = std::max<std::size_t>(1, static_cast<std::size_t>(low_fraction * static_cast<double>(bins - 1)));
    const auto high = static_cast<std::size_t>(high_fraction * static_cast<double>(bins - 1));
    for (std::size_t k = 0; k < bins; ++k) {
      if (k < low || k > high) {
        bins_[k] = 0.0f;
        continue;
      }
      const std::complex<float> cross = reference[k] * std::conj(probe[k]);
      const float magnitude = std::sqrt(std::norm(cross));
      bins_[k] = magnitude > 1e-30f ? cross / magnitude : 0.0f;
    }
    fft_.inverse(bins_, buffer_);
    const float scale = 1.0f / static_cast<float>(fft_.size());
    for (std::size_t lag = 0; lag < out.size() && lag < buffer_.size(); ++lag) out[lag] = buffer_[lag] * scale;
  }

 private:
  // An FFT's tables are made once per size and thread (their making is a good part of a short correlation).
  static const RealFft& plan(std::size_t size) {
    thread_local std::map<std::size_t, std::unique_ptr<RealFft>> plans;
    auto& slot = plans[size];
    if (!slot) slot = std::make_unique<RealFft>(size);
    return *slot;
  }
  const RealFft& fft_;
  std::vector<float> buffer_;
  std::vector<std::complex<float>> bins_;
};

// A file's stream at one rate as the search reads it: the whole stream the file keeps, or the parts of it decoded
// again for this analysis (zero outside them).
class FineSamples {
 public:
  struct Part {
    std::int64_t first = 0;
    std::vector<std::int16_t> samples;
  };
  // `whole`: the kept stream (null when there is none); `size`: the stream's length in samples.
  FineSamples(const std::vector<std::int16_t>* whole, std::int64_t size) : whole_(whole), size_(size) {}
  void set_parts(std::vector<Part> parts) { parts_ = std::move(parts); }
  bool whole() const { return whole_ != nullptr; }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(size_); }
  float at(std::size_t i) const {
    if (whole_) return static_cast<float>((*whole_)[i]) * (1.0f / 32767.0f);
    const auto k = static_cast<std::int64_t>(i);
    if (last_ >= parts_.size() || !inside(parts_[last_], k)) {
      auto it = std::upper_bound(parts_.begin(), parts_.end(), k,
                                 [](std::int64_t value, const Part& part) { return value < part.first; });
      if (it == parts_.begin()) return 0.0f;
      last_ = static_cast<std::size_t>(it - parts_.begin()) - 1;
      if (!inside(parts_[last_], k)) return 0.0f;
    }
    const Part& part = parts_[last_];
    return static_cast<float>(part.samples[static_cast<std::size_t>(k - part.first)]) * (1.0f / 32767.0f);
  }

 private:
  static bool inside(const Part& part, std::int64_t k) {
    return k >= part.first && k < part.first + static_cast<std::int64_t>(part.samples.size());
  }
  const std::vector<std::int16_t>* whole_;
  std::int64_t size_;
  std::vector<Part> parts_;
  mutable std::size_t last_ = 0;
};

struct Coarse {
  std::size_t speed_index = 0;
  double offset = 0.0;  // seconds
  double score = 0.0;
};

// The best speed and offset within `reach_limit` seconds either way. Every speed is tried on the middle segment;
// the two whose peaks stand highest there are tried on all segments, and the higher summed peak wins.
// Where the coarse search reads: its reach either way, and the new audio's segments (their conformed starts).
struct CoarseLayout {
  double slowest = 1.0, fastest = 1.0;  // of the exact speeds
  double reach = 0.0;
  double segment = 0.0;
  std::vector<double> starts;
};

CoarseLayout coarse_layout(double reference_seconds, double audio_seconds, double reach_limit) {
  const double rate = coarse_rate;
  CoarseLayout layout;
  for (const auto& s : exact_speeds()) {
    layout.slowest = std::min(layout.slowest, s.value());
    layout.fastest = std::max(layout.fastest, s.value());
  }
  // Conformed lengths: every segment must lie inside the new audio at every speed.
  const double shortest = audio_seconds * layout.slowest;
  layout.reach = std::ceil(std::min(reach_limit, std::max(reference_seconds, audio_seconds * layout.fastest)));
  layout.segment = std::min(coarse_segment_seconds, std::max(1.0, shortest / coarse_segments));
  const std::size_t count = shortest >= layout.segment * coarse_segments ? coarse_segments : 1;
  const double spread = std::max(0.0, shortest - layout.segment);
  for (std::size_t k = 0; k < count; ++k) {
    layout.starts.push_back(std::round((static_cast<double>(k) + 0.5) / static_cast<double>(count) * spread * rate) /
                            rate);
  }
  return layout;
}

Coarse coarse_search(const FineSamples& reference, const FineSamples& audio, double reach_limit) {
  const double rate = coarse_rate;
  const auto& speeds = exact_speeds();
  const CoarseLayout layout = coarse_layout(static_cast<double>(reference.size()) / rate,
                                            static_cast<double>(audio.size()) / rate, reach_limit);
  const double reach = layout.reach;
  const double segment = layout.segment;
  const std::size_t count = layout.starts.size();
  const auto segment_samples = static_cast<std::size_t>(segment * rate);
  const auto window_samples = static_cast<std::size_t>((2.0 * reach + segment) * rate);
  const auto lags = static_cast<std::size_t>(2.0 * reach * rate) + 1;
  // The probe at lag 0..lags - 1 stays inside the reference's stretch: an FFT as long as that stretch never wraps.
  Correlator correlator(next_power_of_two(window_samples));

  std::vector<std::vector<std::complex<float>>> reference_spectra(count);
  const std::vector<double>& starts = layout.starts;
  std::vector<float> buffer(window_samples);
  auto reference_at = [&](std::size_t i) { return reference.at(i); };
  auto audio_at = [&](std::size_t i) { return audio.at(i); };
  for (std::size_t k = 0; k < count; ++k) {
    const auto first = static_cast<std::int64_t>(std::llround((starts[k] - reach) * rate));
    slice(reference_at, reference.size(), first, buffer);
    correlator.spectrum(buffer, reference_spectra[k]);
  }
  std::vector<float> probe(segment_samples), sum(lags), one(lags);
  std::vector<std::complex<float>> probe_spectrum;
  // The summed correlation of speed s over the segments `which`.
  auto peak_of = [&](std::size_t s, const std::vector<std::size_t>& which) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::size_t k : which) {
      conformed(audio_at, audio.size(), rate, speeds[s].value(), starts[k], 0, probe);
      if (rms_of(probe) < quiet_window_rms) continue;
      correlator.spectrum(probe, probe_spectrum);
      // Above 0.8 of the band lies the low-pass's own roll-off: noise only.
      correlator.correlate(probe_spectrum, reference_spectra[k], one, 0.0, 0.8);
      for (std::size_t i = 0; i < lags; ++i) sum[i] += one[i];
    }
    return find_peak(sum, static_cast<std::size_t>(0.02 * rate));
  };
  std::vector<std::pair<double, std::size_t>> first_round;
  for (std::size_t s = 0; s < speeds.size(); ++s) first_round.emplace_back(peak_of(s, {count / 2}).score, s);
  std::sort(first_round.begin(), first_round.end(), std::greater<>());
  std::vector<std::size_t> all(count);
  std::iota(all.begin(), all.end(), std::size_t{0});
  Coarse best;
  best.score = -1.0;
  // A first round whose best stands far above the rest has decided the speed.
  const bool decided = first_round.size() < 2 || first_round[0].first >= 2.0 * first_round[1].first;
  for (std::size_t r = 0; r < (decided ? 1u : 2u); ++r) {
    const std::size_t s = first_round[r].second;
    const Peak peak = peak_of(s, all);
    if (peak.score > best.score) {
      best.score = peak.score;
      best.speed_index = s;
      // sum[lag]: the segment (at conformed time starts[k]) lies at reference time starts[k] - reach + lag / rate.
      best.offset = peak.lag / rate - reach;
    }
  }
  return best;
}

struct Window {
  double t = 0.0;  // conformed time of the window's middle (a drift moves its peak to the middle's offset)
  double offset = 0.0;  // seconds
  double score = 0.0;
  double start = 0.0;  // conformed time of the window's start
};

// Where the windows lie: conformed start times across the overlap of the two at that speed and offset.
struct WindowPlan {
  double length = 0.0;
  std::vector<double> starts;
};

WindowPlan window_plan(double reference_seconds, double audio_seconds, double speed, double offset) {
  const double rate = feature_rate;
  const double low = std::max(0.0, -offset);
  const double high = std::min(audio_seconds * speed, reference_seconds - offset);
  WindowPlan plan;
  if (high - low < 1.0) return plan;
  plan.length = std::min(window_seconds, high - low);
  const std::size_t count =
      std::clamp<std::size_t>(static_cast<std::size_t>((high - low) / plan.length), 1, most_windows);
  const double step = count > 1 ? (high - low - plan.length) / static_cast<double>(count - 1) : 0.0;
  for (std::size_t w = 0; w < count; ++w) {
    plan.starts.push_back(std::round((low + step * static_cast<double>(w)) * rate) / rate);
  }
  return plan;
}

std::vector<Window> window_offsets(const FineSamples& reference, const FineSamples& audio, double speed, double offset,
                                   std::size_t& counted) {
  const double rate = feature_rate;
  const WindowPlan plan = window_plan(static_cast<double>(reference.size()) / rate,
                                      static_cast<double>(audio.size()) / rate, speed, offset);
  counted = 0;
  if (plan.starts.empty()) return {};
  const double length = plan.length;
  const auto probe_samples = static_cast<std::size_t>(length * rate);
  const auto reference_samples = static_cast<std::size_t>((length + 2.0 * window_search_seconds) * rate);
  const auto lags = static_cast<std::size_t>(2.0 * window_search_seconds * rate) + 1;
  Correlator correlator(next_power_of_two(reference_samples));
  std::vector<float> probe(probe_samples), stretch(reference_samples), values(lags);
  std::vector<std::complex<float>> probe_spectrum, reference_spectrum;
  auto reference_at = [&](std::size_t i) { return reference.at(i); };
  auto audio_at = [&](std::size_t i) { return audio.at(i); };
  std::vector<Window> windows;
  for (const double t : plan.starts) {
    conformed(audio_at, audio.size(), rate, speed, t, 0, probe);
    const auto first = static_cast<std::int64_t>(std::floor((offset + t - window_search_seconds) * rate));
    slice(reference_at, reference.size(), first, stretch);
    if (rms_of(probe) < quiet_window_rms || rms_of(stretch) < quiet_window_rms) continue;
    ++counted;
    correlator.spectrum(probe, probe_spectrum);
    correlator.spectrum(stretch, reference_spectrum);
    // 40 Hz to 1.9 kHz: the band both sides hold after the resampler.
    correlator.correlate(probe_spectrum, reference_spectrum, values, 40.0 / (rate / 2), 1900.0 / (rate / 2));
    const Peak peak = find_peak(values, static_cast<std::size_t>(0.005 * rate));
    if (peak.score < clear_window_score) continue;
    windows.push_back({t + length / 2.0, (static_cast<double>(first) + peak.lag) / rate - t, peak.score, t});
  }
  return windows;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

struct Line {
  double intercept = 0.0;  // offset at conformed time 0, seconds
  double slope = 0.0;  // seconds of offset per second
  std::vector<std::size_t> inliers;
};

std::vector<std::size_t> inliers_of(const std::vector<Window>& windows, double intercept, double slope) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (std::abs(windows[i].offset - (intercept + slope * windows[i].t)) <= agreeing_seconds) kept.push_back(i);
  }
  return kept;
}

// Theil-Sen for a start that outliers cannot move, then least squares over the windows that agree with it.
Line fit_line(const std::vector<Window>& windows) {
  Line line;
  if (windows.empty()) return line;
  std::vector<double> slopes;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    for (std::size_t j = i + 1; j < windows.size(); ++j) {
      const double dt = windows[j].t - windows[i].t;
      if (dt > 1e-6) slopes.push_back((windows[j].offset - windows[i].offset) / dt);
    }
  }
  line.slope = median(slopes);
  std::vector<double> intercepts;
  for (const auto& w : windows) intercepts.push_back(w.offset - line.slope * w.t);
  line.intercept = median(intercepts);
  for (int round = 0; round < 2; ++round) {
    line.inliers = inliers_of(windows, line.intercept, line.slope);
    if (line.inliers.size() < 2) break;
    double mt = 0.0, mo = 0.0;
    for (auto i : line.inliers) {
      mt += windows[i].t;
      mo += windows[i].offset;
    }
    mt /= static_cast<double>(line.inliers.size());
    mo /= static_cast<double>(line.inliers.size());
    double stt = 0.0, sto = 0.0;
    for (auto i : line.inliers) {
      stt += (windows[i].t - mt) * (windows[i].t - mt);
      sto += (windows[i].t - mt) * (windows[i].offset - mo);
    }
    if (stt > 1e-9) line.slope = sto / stt;
    line.intercept = mo - line.slope * mt;
  }
  line.inliers = inliers_of(windows, line.intercept, line.slope);
  return line;
}

// The offset at a fixed slope over the windows that agree with it.
void refit_intercept(const std::vector<Window>& windows, Line& line) {
  for (int round = 0; round < 2; ++round) {
    std::vector<double> values;
    for (auto i : inliers_of(windows, line.intercept, line.slope))
      values.push_back(windows[i].offset - line.slope * windows[i].t);
    if (values.empty()) break;
    line.intercept = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  }
  line.inliers = inliers_of(windows, line.intercept, line.slope);
}

double spread_of(const std::vector<Window>& windows, const Line& line) {
  std::vector<double> residuals;
  for (const auto& w : windows) residuals.push_back(std::abs(w.offset - (line.intercept + line.slope * w.t)));
  return 1.4826 * median(residuals);
}

Result<std::vector<float>> decode_part(const SyncFiles& files, const std::string& path, std::int64_t first,
                                       std::int64_t end, const CancelSignal* cancel) {
  std::vector<float> samples;
  PcmRequest request;
  request.ffmpeg = files.ffmpeg;
  request.path = path;
  request.sample_rate = refine_rate;
  request.start_sample = std::max<std::int64_t>(0, first);
  request.end_sample = std::max<std::int64_t>(1, end);
  request.max_samples = static_cast<std::size_t>(std::max<std::int64_t>(1, end - first)) + refine_rate;
  request.cancel = cancel;
  auto outcome = decode_pcm(request, [&](std::span<const float> block) {
    samples.insert(samples.end(), block.begin(), block.end());
  });
  if (!outcome) return fail(outcome.error());
  // A part that starts before the timeline does is padded to start where it was asked.
  if (first < 0) samples.insert(samples.begin(), static_cast<std::size_t>(-first), 0.0f);
  return samples;
}

struct Refined {
  double offset = 0.0;  // at conformed time t
  double score = 0.0;
  double t = 0.0;
};

// The offset at conformed time `t` from both files decoded again at the full rate around that place.
// Samples [first, end) at the full rate: from the features' head when it holds them, else decoded again.
Result<std::vector<float>> full_rate_part(const SyncFiles& files, const std::string& path, const SyncFeatures& features,
                                          std::int64_t first, std::int64_t end, const CancelSignal* cancel) {
  static_assert(head_rate == refine_rate);
  if (end <= static_cast<std::int64_t>(features.head.size())) {
    std::vector<float> samples(static_cast<std::size_t>(end - first), 0.0f);
    for (std::int64_t k = std::max<std::int64_t>(0, first); k < end; ++k) {
      samples[static_cast<std::size_t>(k - first)] =
          static_cast<float>(features.head[static_cast<std::size_t>(k)]) / 32768.0f;
    }
    return samples;
  }
  return decode_part(files, path, first, end, cancel);
}

Result<std::optional<Refined>> refine(const SyncFiles& files, const SyncFeatures& reference_features,
                                      const SyncFeatures& audio_features, double speed, double predicted, double t,
                                      const CancelSignal* cancel) {
  const double rate = refine_rate;
  const auto probe_samples = static_cast<std::size_t>(refine_seconds * rate);
  const auto audio_first = static_cast<std::int64_t>(std::floor(t / speed * rate)) - 64;
  const auto audio_end = static_cast<std::int64_t>(std::ceil((t + refine_seconds) / speed * rate)) + 64;
  const auto reference_first = static_cast<std::int64_t>(std::floor((predicted + t - refine_margin_seconds) * rate));
  const auto reference_samples = static_cast<std::size_t>((refine_seconds + 2.0 * refine_margin_seconds) * rate);
  auto audio_future = std::async(std::launch::async, [&] {
    return full_rate_part(files, files.audio_path, audio_features, std::max<std::int64_t>(0, audio_first), audio_end,
                          cancel);
  });
  auto reference = full_rate_part(files, files.video_path, reference_features, reference_first,
                                  reference_first + static_cast<std::int64_t>(reference_samples), cancel);
  auto audio = audio_future.get();
  if (!reference) return fail(reference.error());
  if (!audio) return fail(audio.error());
  if (reference->size() < reference_samples / 2 || audio->size() < probe_samples / 2) return std::optional<Refined>{};
  const std::int64_t audio_origin = std::max<std::int64_t>(0, audio_first);
  std::vector<float> probe(probe_samples), stretch(reference_samples, 0.0f);
  auto audio_at = [&](std::size_t i) { return (*audio)[i]; };
  conformed(audio_at, static_cast<std::ptrdiff_t>(audio->size()), rate, speed, t, audio_origin, probe);
  std::copy_n(reference->begin(), std::min(reference->size(), stretch.size()), stretch.begin());
  Correlator correlator(next_power_of_two(reference_samples));
  std::vector<std::complex<float>> a, b;
  correlator.spectrum(probe, a);
  correlator.spectrum(stretch, b);
  std::vector<float> values(static_cast<std::size_t>(2.0 * refine_margin_seconds * rate) + 1);
  // 50 Hz to 8 kHz: where a mix's shared sound is; above, a lossy codec's and a filter's own noise.
  correlator.correlate(a, b, values, 50.0 / (rate / 2), 8000.0 / (rate / 2));
  const Peak peak = find_peak(values, static_cast<std::size_t>(0.0005 * rate));
  return std::optional<Refined>{Refined{(static_cast<double>(reference_first) + peak.lag) / rate - t, peak.score, t}};
}

// The parts of a long file's stream that the windows will read, decoded again at feature_rate: `ranges` in
// seconds on its own timeline, merged where they touch and kept inside the stream.
Result<std::vector<FineSamples::Part>> decode_window_parts(const SyncFiles& files, const std::string& path,
                                                           unsigned sample_rate, std::int64_t length,
                                                           std::vector<std::pair<double, double>> ranges,
                                                           const CancelSignal* cancel) {
  const double rate = sample_rate;
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> wanted;
  for (const auto& [from, to] : ranges) {
    const auto first = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(from * rate)), 0, length);
    const auto end = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(to * rate)), 0, length);
    if (end <= first) continue;
    if (!wanted.empty() && first <= wanted.back().second) wanted.back().second = std::max(wanted.back().second, end);
    else wanted.emplace_back(first, end);
  }
  std::vector<FineSamples::Part> parts;
  for (const auto& [first, end] : wanted) {
    parts.push_back({first, {}});
    parts.back().samples.reserve(static_cast<std::size_t>(end - first));
  }
  // A few parts an ffmpeg run: each part is an input of its own, with its demuxer and decoder (about 2.5 MB).
  constexpr std::size_t parts_a_run = 8;
  std::size_t part = 0;
  for (std::size_t from = 0; from < wanted.size(); from += parts_a_run) {
    PcmRequest request;
    request.ffmpeg = files.ffmpeg;
    request.path = path;
    request.sample_rate = sample_rate;
    request.parts.assign(wanted.begin() + static_cast<std::ptrdiff_t>(from),
                         wanted.begin() + static_cast<std::ptrdiff_t>(std::min(wanted.size(), from + parts_a_run)));
    std::size_t total = 0;
    for (const auto& [first, end] : request.parts) total += static_cast<std::size_t>(end - first);
    request.max_samples = total;
    request.deadline = std::chrono::minutes(1);
    request.cancel = cancel;
    const std::size_t last = from + request.parts.size();
    auto outcome = decode_pcm(request, [&](std::span<const float> block) {
      for (float value : block) {
        while (part < last &&
               parts[part].samples.size() == static_cast<std::size_t>(wanted[part].second - wanted[part].first)) {
          ++part;
        }
        if (part == last) return;
        parts[part].samples.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f)));
      }
    });
    if (!outcome) return fail(outcome.error());
    part = last;
  }
  return parts;
}

std::string ppm_label(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f ppm", (speed - 1.0) * 1e6);
  return text;
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }
}  // namespace

Result<SyncResult> detect_sync(const SyncFiles& files, FeatureCache& cache, const CancelSignal* cancel) {
  auto video_source = feature_source(files.ffmpeg, files.video_path);
  if (!video_source) return fail(video_source.error());
  auto audio_source = feature_source(files.ffmpeg, files.audio_path);
  if (!audio_source) return fail(audio_source.error());
  auto video_future = std::async(std::launch::async, [&] { return cache.get(*video_source, cancel); });
  auto audio = cache.get(*audio_source, cancel);
  auto video = video_future.get();
  if (!video) return fail(video.error());
  if (!audio) return fail(audio.error());
  const SyncFeatures& reference = **video;
  const SyncFeatures& dub = **audio;

  SyncResult result;
  if (!reference.has_audio || reference.rms < silent_rms || reference.length < feature_rate) {
    result.status = SyncStatus::NoReference;
    return result;
  }
  if (!dub.has_audio || dub.rms < silent_rms || dub.length < feature_rate) {
    result.status = SyncStatus::NoMatch;
    return result;
  }
  if (cancel && cancel->is_raised()) return fail(AppError::other("the sync analysis was stopped"));

  // Most heads are short: the search looks a minute either way first, and as far as it reaches when that finds
  // no clear peak.
  // The coarse copies at that reach: kept whole, or for a long file the parts the search reads, decoded again.
  auto coarse_at_reach = [&](double reach_limit) -> Result<Coarse> {
    constexpr std::int64_t factor = feature_rate / coarse_rate;
    FineSamples coarse_reference(reference.coarse.empty() ? nullptr : &reference.coarse, reference.length / factor);
    FineSamples coarse_dub(dub.coarse.empty() ? nullptr : &dub.coarse, dub.length / factor);
    if (!coarse_reference.whole() || !coarse_dub.whole()) {
      const CoarseLayout layout = coarse_layout(static_cast<double>(coarse_reference.size()) / coarse_rate,
                                                static_cast<double>(coarse_dub.size()) / coarse_rate, reach_limit);
      std::vector<std::pair<double, double>> reference_ranges, dub_ranges;
      for (const double start : layout.starts) {
        reference_ranges.emplace_back(start - layout.reach - 1.0, start + layout.reach + layout.segment + 1.0);
        dub_ranges.emplace_back(start / layout.fastest - 1.0, (start + layout.segment) / layout.slowest + 1.0);
      }
      auto reference_parts = std::async(std::launch::async, [&]() -> Result<std::vector<FineSamples::Part>> {
        if (coarse_reference.whole()) return std::vector<FineSamples::Part>{};
        return decode_window_parts(files, files.video_path, coarse_rate, coarse_reference.size(), reference_ranges,
                                   cancel);
      });
      Result<std::vector<FineSamples::Part>> dub_parts = std::vector<FineSamples::Part>{};
      if (!coarse_dub.whole()) {
        dub_parts = decode_window_parts(files, files.audio_path, coarse_rate, coarse_dub.size(), dub_ranges, cancel);
      }
      auto reference_done = reference_parts.get();
      if (!reference_done) return fail(reference_done.error());
      if (!dub_parts) return fail(dub_parts.error());
      coarse_reference.set_parts(std::move(*reference_done));
      coarse_dub.set_parts(std::move(*dub_parts));
    }
    return coarse_search(coarse_reference, coarse_dub, reach_limit);
  };
  auto near = coarse_at_reach(near_reach_seconds);
  if (!near) return fail(near.error());
  Coarse coarse = *near;
  if (coarse.score < strong_peak_score) {
    auto far = coarse_at_reach(longest_reach_seconds);
    if (!far) return fail(far.error());
    if (far->score > coarse.score) coarse = *far;
  }
  result.peak_score = coarse.score;
  const auto& speeds = exact_speeds();
  double speed = speeds[coarse.speed_index].value();
  std::size_t counted = 0;
  std::vector<Window> windows;
  Line line;
  double fitted_speed = speed;
  std::optional<ExactSpeed> exact;
  auto exact_near = [&](double value) -> std::optional<ExactSpeed> {
    for (const auto& candidate : speeds) {
      if (std::abs(value / candidate.value() - 1.0) < exact_speed_tolerance) return candidate;
    }
    return std::nullopt;
  };
  double start_offset = coarse.offset;
  FineSamples fine_reference(reference.whole() ? &reference.samples : nullptr, reference.length);
  FineSamples fine_dub(dub.whole() ? &dub.samples : nullptr, dub.length);
  if (!reference.whole() || !dub.whole()) {
    // A long file's windows are decoded again, each part with a margin for the drift passes' moves (500 ppm of
    // its place, and a second).
    const WindowPlan plan = window_plan(reference.seconds(), dub.seconds(), speed, start_offset);
    std::vector<std::pair<double, double>> reference_ranges, dub_ranges;
    for (const double t : plan.starts) {
      const double margin = 1.0 + 5e-4 * (t + std::abs(start_offset));
      reference_ranges.emplace_back(start_offset + t - window_search_seconds - margin,
                                    start_offset + t + plan.length + window_search_seconds + margin);
      dub_ranges.emplace_back(t / speed - margin, (t + plan.length) / speed + margin);
    }
    auto reference_parts = std::async(std::launch::async, [&]() -> Result<std::vector<FineSamples::Part>> {
      if (reference.whole()) return std::vector<FineSamples::Part>{};
      return decode_window_parts(files, files.video_path, feature_rate, reference.length, reference_ranges, cancel);
    });
    Result<std::vector<FineSamples::Part>> dub_parts = std::vector<FineSamples::Part>{};
    if (!dub.whole()) {
      dub_parts = decode_window_parts(files, files.audio_path, feature_rate, dub.length, dub_ranges, cancel);
    }
    auto reference_done = reference_parts.get();
    if (!reference_done) return fail(reference_done.error());
    if (!dub_parts) return fail(dub_parts.error());
    fine_reference.set_parts(std::move(*reference_done));
    fine_dub.set_parts(std::move(*dub_parts));
  }
  for (int pass = 0; pass < 3; ++pass) {
    windows = window_offsets(fine_reference, fine_dub, speed, start_offset, counted);
    line = fit_line(windows);
    if (line.inliers.empty()) line.intercept = start_offset;
    // The speed the windows' slope says, snapped to an exact one when it is that close.
    fitted_speed = speed * (1.0 + line.slope);
    exact = exact_near(fitted_speed);
    if (exact || line.inliers.size() < 3 || std::abs(line.slope) < 1e-6) break;
    // A drift of its own: the windows again at the speed found, so that it smears none of them.
    speed = fitted_speed;
    start_offset = line.intercept;
  }
  if (exact) {
    line.slope = exact->value() / speed - 1.0;
    fitted_speed = exact->value();
    refit_intercept(windows, line);
  }
  result.windows = counted;
  result.agreeing_windows = line.inliers.size();
  result.spread_ms = windows.empty() ? 0.0 : spread_of(windows, line) * 1000.0;
  const double agreement = counted ? static_cast<double>(line.inliers.size()) / static_cast<double>(counted) : 0.0;

  const std::size_t needed = std::min<std::size_t>(3, std::max<std::size_t>(1, counted));
  if (coarse.score >= strong_peak_score && agreement >= 0.6 && line.inliers.size() >= needed) {
    result.status = SyncStatus::Matched;
  } else if (coarse.score >= weak_peak_score && line.inliers.size() >= std::min<std::size_t>(2, needed) &&
             agreement >= 0.25) {
    result.status = SyncStatus::Unsure;
  } else {
    result.status = SyncStatus::NoMatch;
  }
  result.confidence =
      0.5 * clamp01((coarse.score - weak_peak_score) / (3.0 * strong_peak_score - weak_peak_score)) + 0.5 * agreement;
  if (result.status == SyncStatus::NoMatch) {
    result.confidence = std::min(result.confidence, 0.2);
    return result;
  }

  double offset = line.intercept;
  // The first agreeing window whose peak is near the clearest one's (its decode is the shortest), refined at the
  // full rate.
  std::optional<std::size_t> chosen;
  double clearest = 0.0;
  for (auto i : line.inliers) clearest = std::max(clearest, windows[i].score);
  for (auto i : line.inliers) {
    if (windows[i].score >= 0.5 * clearest) {
      chosen = i;
      break;
    }
  }
  // Conformed at the fitted speed, the new audio's time t lands at picture time intercept + t.
  auto refine_window = [&](std::size_t i) -> Result<std::optional<Refined>> {
    const double own_start = windows[i].start / speed;
    const double length = std::min(window_seconds, std::max(0.0, (dub.seconds() - own_start) * fitted_speed));
    const double t = own_start * fitted_speed + std::max(0.0, (length - refine_seconds) / 2.0);
    const double predicted = line.intercept + (line.slope - (fitted_speed / speed - 1.0)) * t;
    auto refined = refine(files, reference, dub, fitted_speed, predicted, t, cancel);
    if (!refined) return fail(refined.error());
    if (!*refined || (*refined)->score < clear_window_score ||
        std::abs((*refined)->offset - predicted) > agreeing_seconds) {
      return std::optional<Refined>{};
    }
    (*refined)->t = t;
    return refined;
  };
  if (chosen) {
    auto first = refine_window(*chosen);
    if (!first) return fail(first.error());
    if (*first) {
      offset = (*first)->offset;
      result.refined = true;
      // A measured drift is measured again at the full rate, from a second place as far on as the windows agree.
      const std::size_t last = line.inliers.back();
      if (!exact && windows[last].t - windows[*chosen].t > 2.0 * window_seconds) {
        auto second = refine_window(last);
        if (!second) return fail(second.error());
        if (*second) {
          const double drift = ((*second)->offset - (*first)->offset) / ((*second)->t - (*first)->t);
          fitted_speed *= 1.0 + drift;
          offset = (*first)->offset - drift * (*first)->t;
          exact = exact_near(fitted_speed);
          if (exact) fitted_speed = exact->value();
        }
      }
    }
  }
  result.offset_ms = offset * 1000.0;
  result.speed = fitted_speed;
  result.exact_speed = exact;
  if (exact) {
    // The picture's rate is asked only for the speeds whose name depends on it (1001/1000 and its inverse).
    const bool by_picture = exact_speed_label(*exact, 0.0) != exact_speed_label(*exact, 30.0);
    result.speed_label = exact_speed_label(*exact, by_picture && files.picture_fps ? files.picture_fps() : 0.0);
  } else {
    result.speed_label = ppm_label(fitted_speed);
  }
  return result;
}

}  // namespace trackweld::media
