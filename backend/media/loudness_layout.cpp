#include "media/loudness_layout.hpp"

#include <array>
#include <bit>

namespace trackweld::media {

namespace {
// The mask's bits in order (WAVE_FORMAT_EXTENSIBLE), as ffmpeg names them.
constexpr std::array<const char*, 18> mask_names = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                                    "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
constexpr std::uint32_t back_pair = (1u << 4) | (1u << 5);
constexpr std::uint32_t side_pair = (1u << 9) | (1u << 10);
}  // namespace

std::vector<ChannelPlace> channel_places(unsigned channels, std::uint32_t mask) {
  std::vector<ChannelPlace> places;
  if (mask != 0 && static_cast<unsigned>(std::popcount(mask)) == channels) {
    const bool has_sides = (mask & side_pair) != 0;
    for (unsigned bit = 0; bit < 32; ++bit) {
      if (!(mask & (1u << bit))) continue;
      ChannelPlace place{bit < mask_names.size() ? mask_names[bit] : "bit" + std::to_string(bit), LoudnessWeight::Full};
      if (bit == 3) place.weight = LoudnessWeight::Excluded;
      if ((1u << bit) & side_pair) place.weight = LoudnessWeight::Surround;
      if (((1u << bit) & back_pair) && !has_sides) place.weight = LoudnessWeight::Surround;
      places.push_back(std::move(place));
    }
    return places;
  }
  for (unsigned c = 0; c < channels; ++c) {
    ChannelPlace place{"ch" + std::to_string(c + 1), LoudnessWeight::Full};
    if (channels == 6) {
      constexpr std::array<const char*, 6> names = {"FL", "FR", "FC", "LFE", "BL", "BR"};
      place.name = names[c];
      if (c == 3) place.weight = LoudnessWeight::Excluded;
      if (c >= 4) place.weight = LoudnessWeight::Surround;
    }
    places.push_back(std::move(place));
  }
  return places;
}

std::optional<std::pair<unsigned, unsigned>> front_pair(const std::vector<ChannelPlace>& places) {
  std::optional<unsigned> left, right;
  for (unsigned i = 0; i < places.size(); ++i) {
    if (places[i].name == "FL") left = i;
    if (places[i].name == "FR") right = i;
  }
  if (left && right) return std::pair{*left, *right};
  if (places.size() == 2) return std::pair{0u, 1u};
  return std::nullopt;
}

}  // namespace trackweld::media
