#pragma once
// A real-input FFT of one fixed power-of-two size (KissFFT underneath), and the generalised cross-correlation
// with the phase transform (GCC-PHAT) that the sync detector is built on.
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace trackweld::media {

class RealFft {
 public:
  explicit RealFft(std::size_t size);  // a power of two, at least 4
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::size_t size() const { return size_; }
  // `input` holds size() samples; `output` gets size()/2 + 1 bins.
  void forward(std::span<const float> input, std::span<std::complex<float>> output) const;
  // The inverse, unscaled (a forward then an inverse multiplies by size()).
  void inverse(std::span<const std::complex<float>> input, std::span<float> output) const;

 private:
  std::size_t size_;
  void* forward_;
  void* inverse_;
};

std::size_t next_power_of_two(std::size_t value);

// The cross-correlation of `probe` against `reference` with every bin weighted to unit magnitude (the phase
// transform), over the lags 0 .. reference.size() - 1: out[lag] is how well probe[i] matches reference[i + lag].
// Bins outside [low_bin_fraction, high_bin_fraction] of the band are left out. Both are zero-padded to the FFT's
// size, which must hold reference.size() + probe.size().
void gcc_phat(const RealFft& fft, std::span<const float> probe, std::span<const float> reference, std::span<float> out,
              double low_bin_fraction = 0.0, double high_bin_fraction = 1.0);

}  // namespace trackweld::media
