#pragma once
// The gated figures of a programme: integrated loudness (ITU-R BS.1770-4: 400 ms blocks, an absolute gate at
// -70 LUFS and a relative gate 10 LU under the mean of what passed it) and loudness range (EBU Tech 3342: 3 s
// short-term values, gates at -70 LUFS and 20 LU under their mean, the spread from the 10th to the 95th
// percentile). Each keeps a histogram of 0.01 dB bins holding the exact energies that fell in them, so memory does
// not grow with the length and the means are exact: only a block within 0.01 dB of the relative gate may land on
// the wrong side of it.
#include <cstdint>
#include <vector>

namespace trackweld::media {

class LoudnessHistogram {
 public:
  LoudnessHistogram();
  // One block's mean K-weighted, channel-weighted energy (loudness = -0.691 + 10 log10(energy)).
  void add(double energy);
  // -inf when no block passed the absolute gate.
  double integrated() const;
  // NaN when no value passed the gates.
  double range() const;

 private:
  // The loudness `below_mean_lu` under the mean energy of what passed the absolute gate; -inf when nothing did.
  double relative_gate(double below_mean_lu) const;
  std::vector<std::uint64_t> counts_;
  std::vector<double> energies_;
};

}  // namespace trackweld::media
