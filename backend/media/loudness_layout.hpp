#pragma once
// How each channel of a stream counts in its loudness (ITU-R BS.1770), by the stream's layout: the channels in
// front and overhead count once, the surrounds beside the listener (60° to 120° off centre) count 1.41 times
// (+1.5 dB), and the low-frequency effects channels are left out.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trackweld::media {

enum class LoudnessWeight {
  Full,      // 1.0
  Surround,  // 1.41
  Excluded,  // LFE
};

struct ChannelPlace {
  std::string name;  // "FL", "FR", "FC", "LFE", "BL", "SL", ... ("ch5" where the layout names no position)
  LoudnessWeight weight = LoudnessWeight::Full;
};

// The places of `channels` channels in the order of a WAVE_FORMAT_EXTENSIBLE channel mask (the order the decode
// gives them). A mask that does not name exactly that many positions is read as no mask: six channels are then
// the usual 5.1 order (L, R, C, LFE, Ls, Rs) and any other count counts every channel once.
// In a 5.1 the back pair is the surround pair; beside a side pair (7.1) the back pair sits behind the listener
// and counts once.
std::vector<ChannelPlace> channel_places(unsigned channels, std::uint32_t mask);

// The indices of the stereo pair whose correlation is measured: front left and right (or the only two channels).
std::optional<std::pair<unsigned, unsigned>> front_pair(const std::vector<ChannelPlace>& places);

}  // namespace trackweld::media
