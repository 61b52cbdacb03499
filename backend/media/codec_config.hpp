#pragma once
// What the codec configuration boxes of an ISO base media sample entry say, named as ffprobe names it once its
// decoder has opened the stream. Each reader answers only where it is sure and gives none otherwise (a profile it
// does not know, a scaling matrix, a picture format that depends on more than the configuration tells).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trackweld::media {

struct PictureConfig {
  std::string profile;       // "High", "Constrained Baseline", "Main 10"
  std::string pixel_format;  // "yuv420p", "yuvj420p", "yuv420p10le"
  std::uint32_t width = 0;   // after cropping
  std::uint32_t height = 0;
};

// An 'avcC' box's payload (H.264): its first sequence parameter set.
std::optional<PictureConfig> avc_config(std::string_view avcc);

struct SoundConfig {
  std::string codec;           // "aac", "mp3"
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::string channel_layout;  // "mono", "stereo"
};

// An 'esds' box's payload (MPEG-4 audio): AAC-LC with its channels given by the configuration.
std::optional<SoundConfig> esds_config(std::string_view esds);

}  // namespace trackweld::media
