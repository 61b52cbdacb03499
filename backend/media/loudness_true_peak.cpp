#include "media/loudness_true_peak.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trackweld::media {

namespace {
// The zeroth-order modified Bessel function of the first kind (for the Kaiser window).
double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

// A Kaiser window's beta for about 80 dB of stopband.
constexpr double kaiser_beta = 8;
}  // namespace

TruePeak::TruePeak(unsigned sample_rate) : factor_(sample_rate < 96000 ? 4 : sample_rate < 192000 ? 2 : 1) {
  if (factor_ == 1) return;
  // The prototype low-pass at factor x the rate, cut off at the input's Nyquist frequency: a windowed sinc.
  const std::size_t length = taps * factor_;
  const double centre = (static_cast<double>(length) - 1) / 2;
  std::vector<double> prototype(length);
  for (std::size_t n = 0; n < length; ++n) {
    const double x = (static_cast<double>(n) - centre) / factor_;
    const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = 2.0 * static_cast<double>(n) / (static_cast<double>(length) - 1) - 1.0;
    prototype[n] = sinc * bessel_i0(kaiser_beta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(kaiser_beta);
  }
  // Each phase passes a constant unchanged.
  for (unsigned p = 0; p < factor_; ++p) {
    double sum = 0;
    for (std::size_t k = 0; k < taps; ++k) sum += prototype[k * factor_ + p];
    for (std::size_t k = 0; k < taps; ++k) coefficients_[k][p] = static_cast<float>(prototype[k * factor_ + p] / sum);
  }
}

void TruePeak::add(const float* samples, std::size_t count, std::size_t stride) {
  if (factor_ == 1) {
    for (std::size_t i = 0; i < count; ++i) highest_sample_ = std::max(highest_sample_, std::fabs(samples[i * stride]));
    return;
  }
  std::array<float, max_factor> highest = highest_;
  float highest_sample = highest_sample_;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = samples[i * stride];
    highest_sample = std::max(highest_sample, std::fabs(x));
    position_ = position_ == 0 ? taps - 1 : position_ - 1;
    history_[position_] = x;
    history_[position_ + taps] = x;
    // history_[position_ + k] is the input k samples back.
    const float* window = history_.data() + position_;
    // Four partial sums over interleaved taps, so the additions do not wait on each other.
    Lanes a0{}, a1{}, a2{}, a3{};
    for (std::size_t k = 0; k < taps; k += 4) {
      a0 += coefficients_[k] * window[k];
      a1 += coefficients_[k + 1] * window[k + 1];
      a2 += coefficients_[k + 2] * window[k + 2];
      a3 += coefficients_[k + 3] * window[k + 3];
    }
    const Lanes out = (a0 + a1) + (a2 + a3);
    if (seen_ < taps) {
      ++seen_;
      continue;
    }
    for (std::size_t p = 0; p < max_factor; ++p) highest[p] = std::max(highest[p], std::fabs(out[p]));
  }
  highest_ = highest;
  highest_sample_ = highest_sample;
}

double TruePeak::peak() const {
  float highest = highest_sample_;
  for (float value : highest_) highest = std::max(highest, value);
  return highest;
}

}  // namespace trackweld::media
