#pragma once
// The true peak of one channel (ITU-R BS.1770-4, Annex 2): the highest magnitude of the signal oversampled by a
// polyphase interpolator, 4 times below 96 kHz, 2 times below 192 kHz, the samples themselves above. Each output
// phase is computed in its own lane of one short vector, so the loop vectorises without reordering any sum.
// The interpolated values count once the filter's window holds only the stream's own samples (from the 24th
// sample on, 0.5 ms at 48 kHz; the samples before count as themselves): a stream's first sample is not read as a
// step out of a silence before it, as its last is not read as a step into one.
#include <array>
#include <cstddef>
#include <vector>

namespace trackweld::media {

class TruePeak {
 public:
  // One value per output phase (GCC's and Clang's vector extension: four floats, one SSE register).
  using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
  static constexpr std::size_t taps = 24;  // per phase, a multiple of 4
  static constexpr std::size_t max_factor = 4;

  explicit TruePeak(unsigned sample_rate);
  // `count` samples `stride` floats apart.
  void add(const float* samples, std::size_t count, std::size_t stride);
  // The highest interpolated magnitude so far, never below the highest sample's.
  double peak() const;
  unsigned factor() const { return factor_; }

 private:
  unsigned factor_;
  // coefficients_[k][p]: the tap of input k samples back for output phase p.
  std::array<Lanes, taps> coefficients_{};
  // The last `taps` inputs, written twice so the window ending at any position is contiguous.
  std::array<float, 2 * taps> history_{};
  std::size_t position_ = 0;
  std::size_t seen_ = 0;  // samples, up to `taps`
  std::array<float, max_factor> highest_{};  // per phase, magnitude
  float highest_sample_ = 0;
};

}  // namespace trackweld::media
