#include "media/fft.hpp"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace trackweld::media {

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));

std::size_t next_power_of_two(std::size_t value) {
  std::size_t size = 4;
  while (size < value) size *= 2;
  return size;
}

RealFft::RealFft(std::size_t size) : size_(size) {
  if (size < 4 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
  forward_ = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
  inverse_ = kiss_fftr_alloc(static_cast<int>(size), 1, nullptr, nullptr);
  if (!forward_ || !inverse_) {
    kiss_fftr_free(forward_);
    kiss_fftr_free(inverse_);
    throw std::bad_alloc();
  }
}

RealFft::~RealFft() {
  kiss_fftr_free(forward_);
  kiss_fftr_free(inverse_);
}

void RealFft::forward(std::span<const float> input, std::span<std::complex<float>> output) const {
  kiss_fftr(static_cast<kiss_fftr_cfg>(forward_), input.data(), reinterpret_cast<kiss_fft_cpx*>(output.data()));
}

void RealFft::inverse(std::span<const std::complex<float>> input, std::span<float> output) const {
  kiss_fftri(static_cast<kiss_fftr_cfg>(inverse_), reinterpret_cast<const kiss_fft_cpx*>(input.data()), output.data());
}

void gcc_phat(const RealFft& fft, std::span<const float> probe, std::span<const float> reference, std::span<float> out,
              double low_bin_fraction, double high_bin_fraction) {
  const std::size_t n = fft.size();
  if (probe.size() + reference.size() > n) throw std::invalid_argument("FFT too short for the correlation");
  std::vector<float> buffer(n, 0.0f);
  std::vector<std::complex<float>> a(n / 2 + 1), b(n / 2 + 1);
  std::copy(probe.begin(), probe.end(), buffer.begin());
  fft.forward(buffer, a);
  std::fill(buffer.begin(), buffer.end(), 0.0f);
  std::copy(reference.begin(), reference.end(), buffer.begin());
  fft.forward(buffer, b);
  const std::size_t bins = n / 2 + 1;
  const auto low = static_cast<std::size_t>(low_bin_fraction * static_cast<double>(bins - 1));
  const auto high = static_cast<std::size_t>(high_bin_fraction * static_cast<double>(bins - 1));
  for (std::size_t k = 0; k < bins; ++k) {
    if (k < std::max<std::size_t>(low, 1) || k > high) {
      b[k] = 0.0f;
      continue;
    }
    // reference * conj(probe): the correlation's peak sits at the lag where the probe lies in the reference.
    const std::complex<float> cross = b[k] * std::conj(a[k]);
    const float magnitude = std::abs(cross);
    b[k] = magnitude > 1e-20f ? cross / magnitude : 0.0f;
  }
  fft.inverse(b, buffer);
  const float scale = 1.0f / static_cast<float>(n);
  const std::size_t lags = std::min(out.size(), reference.size());
  for (std::size_t lag = 0; lag < lags; ++lag) out[lag] = buffer[lag] * scale;
}

}  // namespace trackweld::media
