#include "media/loudness_gating.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trackweld::media {

namespace {
constexpr double absolute_gate = -70.0;
constexpr double highest = 40.0;  // no sum of channels at full scale is louder
constexpr double bin_width = 0.01;
constexpr std::size_t bin_count = static_cast<std::size_t>((highest - absolute_gate) / bin_width) + 1;

double loudness_of(double energy) {
  return energy > 0 ? -0.691 + 10.0 * std::log10(energy) : -std::numeric_limits<double>::infinity();
}
}  // namespace

LoudnessHistogram::LoudnessHistogram() : counts_(bin_count, 0), energies_(bin_count, 0.0) {}

void LoudnessHistogram::add(double energy) {
  const double loudness = loudness_of(energy);
  if (!(loudness > absolute_gate)) return;
  // Anything louder than the top bin (only samples far past full scale reach it) is counted there.
  const auto bin =
      std::min(bin_count - 1, static_cast<std::size_t>((std::min(loudness, highest) - absolute_gate) / bin_width));
  ++counts_[bin];
  energies_[bin] += energy;
}

double LoudnessHistogram::relative_gate(double below_mean_lu) const {
  std::uint64_t count = 0;
  double energy = 0;
  for (std::size_t i = 0; i < bin_count; ++i) {
    count += counts_[i];
    energy += energies_[i];
  }
  if (count == 0) return -std::numeric_limits<double>::infinity();
  return loudness_of(energy / static_cast<double>(count)) - below_mean_lu;
}

double LoudnessHistogram::integrated() const {
  const double gate = relative_gate(10.0);
  std::uint64_t count = 0;
  double energy = 0;
  for (std::size_t i = 0; i < bin_count; ++i) {
    // A bin is on the side of the gate its own blocks' mean is on.
    if (counts_[i] == 0 || !(loudness_of(energies_[i] / static_cast<double>(counts_[i])) > gate)) continue;
    count += counts_[i];
    energy += energies_[i];
  }
  if (count == 0) return -std::numeric_limits<double>::infinity();
  return loudness_of(energy / static_cast<double>(count));
}

double LoudnessHistogram::range() const {
  const double gate = relative_gate(20.0);
  std::vector<std::size_t> kept;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < bin_count; ++i) {
    if (counts_[i] == 0 || !(loudness_of(energies_[i] / static_cast<double>(counts_[i])) > gate)) continue;
    kept.push_back(i);
    count += counts_[i];
  }
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  // The values at these ranks of the sorted gated values (ranks counted from zero).
  auto value_at = [&](double fraction) {
    const auto rank = static_cast<std::uint64_t>(std::llround(fraction * static_cast<double>(count - 1)));
    std::uint64_t seen = 0;
    for (auto i : kept) {
      seen += counts_[i];
      if (seen > rank) return loudness_of(energies_[i] / static_cast<double>(counts_[i]));
    }
    return loudness_of(energies_[kept.back()] / static_cast<double>(counts_[kept.back()]));
  };
  return value_at(0.95) - value_at(0.10);
}

}  // namespace trackweld::media
