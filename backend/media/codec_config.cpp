#include "media/codec_config.hpp"

#include <array>
#include <vector>

namespace trackweld::media {

namespace {

// Bits read from the front, most significant first; a read past the end marks the reader spent.
class Bits {
 public:
  explicit Bits(std::string_view bytes) : bytes_(bytes) {}

  std::uint32_t take(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_ >= bytes_.size() * 8) {
        spent_ = true;
        return 0;
      }
      const auto byte = static_cast<unsigned char>(bytes_[at_ / 8]);
      value = value << 1 | ((byte >> (7 - at_ % 8)) & 1u);
      ++at_;
    }
    return value;
  }
  // Exp-Golomb, unsigned; none past 32 bits of value.
  std::uint32_t ue() {
    int zeros = 0;
    while (take(1) == 0) {
      if (spent_ || ++zeros > 31) {
        spent_ = true;
        return 0;
      }
    }
    return (zeros == 0 ? 0 : ((1u << zeros) - 1 + take(zeros)));
  }
  std::int32_t se() {
    const std::uint32_t code = ue();
    return code % 2 ? static_cast<std::int32_t>((code + 1) / 2) : -static_cast<std::int32_t>(code / 2);
  }
  bool spent() const { return spent_; }
  std::size_t left() const { return bytes_.size() * 8 > at_ ? bytes_.size() * 8 - at_ : 0; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool spent_ = false;
};

// A NAL unit's payload without its emulation prevention bytes (00 00 03).
std::string unescaped(std::string_view nal) {
  std::string out;
  out.reserve(nal.size());
  int zeros = 0;
  for (char c : nal) {
    if (zeros >= 2 && c == 3) {
      zeros = 0;
      continue;
    }
    zeros = c == 0 ? zeros + 1 : 0;
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> h264_profile(std::uint32_t idc, std::uint32_t constraints) {
  const bool set1 = (constraints & 0x40) != 0, set3 = (constraints & 0x10) != 0;
  switch (idc) {
    case 66: return set1 ? "Constrained Baseline" : "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return set3 ? "High 10 Intra" : "High 10";
    case 122: return set3 ? "High 4:2:2 Intra" : "High 4:2:2";
    case 244: return set3 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
    case 44: return "CAVLC 4:4:4";
    default: return std::nullopt;
  }
}

std::optional<std::string> h264_pixel_format(std::uint32_t chroma, std::uint32_t depth, bool full_range) {
  static constexpr std::array<const char*, 4> eight = {"gray", "yuv420p", "yuv422p", "yuv444p"};
  static constexpr std::array<const char*, 4> eight_full = {"gray", "yuvj420p", "yuvj422p", "yuvj444p"};
  static constexpr std::array<const char*, 4> ten = {"gray10le", "yuv420p10le", "yuv422p10le", "yuv444p10le"};
  if (chroma > 3) return std::nullopt;
  if (depth == 8) return (full_range ? eight_full : eight)[chroma];
  if (depth == 10) return ten[chroma];
  return std::nullopt;
}

std::optional<PictureConfig> read_sps(std::string_view nal) {
  const std::string rbsp = unescaped(nal);
  Bits bits(rbsp);
  if (bits.take(8) % 32 != 7) return std::nullopt;  // NAL type 7: a sequence parameter set
  const std::uint32_t profile_idc = bits.take(8), constraints = bits.take(8);
  bits.take(8);  // level
  bits.ue();     // its number
  std::uint32_t chroma = 1, depth = 8;
  bool separate_planes = false;
  const bool high = profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 244 ||
                    profile_idc == 44 || profile_idc == 83 || profile_idc == 86 || profile_idc == 118 ||
                    profile_idc == 128 || profile_idc == 138 || profile_idc == 139 || profile_idc == 134 ||
                    profile_idc == 135;
  if (high) {
    chroma = bits.ue();
    if (chroma == 3) separate_planes = bits.take(1) != 0;
    depth = bits.ue() + 8;
    if (bits.ue() + 8 != depth) return std::nullopt;  // chroma of another depth
    bits.take(1);                                     // qpprime_y_zero_transform_bypass
    if (bits.take(1)) return std::nullopt;            // scaling matrices: not read here
  }
  if (separate_planes) return std::nullopt;
  bits.ue();  // log2_max_frame_num
  const std::uint32_t order = bits.ue();
  if (order == 0) {
    bits.ue();
  } else if (order == 1) {
    bits.take(1);
    bits.se();
    bits.se();
    const std::uint32_t cycle = bits.ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle; ++i) bits.se();
  } else if (order != 2) {
    return std::nullopt;
  }
  bits.ue();      // max_num_ref_frames
  bits.take(1);   // gaps_in_frame_num_allowed
  const std::uint64_t width_mbs = std::uint64_t{bits.ue()} + 1, height_units = std::uint64_t{bits.ue()} + 1;
  const bool frames_only = bits.take(1) != 0;
  if (!frames_only) bits.take(1);  // mb_adaptive_frame_field
  bits.take(1);                    // direct_8x8_inference
  std::uint64_t crop[4] = {0, 0, 0, 0};
  if (bits.take(1)) {
    for (auto& side : crop) side = bits.ue();
  }
  bool full_range = false;
  if (bits.take(1)) {  // VUI
    if (bits.take(1)) {  // aspect ratio
      if (bits.take(8) == 255) bits.take(32);
    }
    if (bits.take(1)) bits.take(1);  // overscan
    if (bits.take(1)) {              // video signal type
      bits.take(3);
      full_range = bits.take(1) != 0;
      if (bits.take(1)) {
        bits.take(16);
        // Matrix coefficients 0 (identity) make a 4:4:4 picture RGB, which ffprobe names otherwise.
        if (bits.take(8) == 0 && chroma == 3) return std::nullopt;
      }
    }
  }
  if (bits.spent()) return std::nullopt;
  const std::uint64_t unit_x = chroma == 1 || chroma == 2 ? 2 : 1;
  const std::uint64_t unit_y = (chroma == 1 ? 2 : 1) * (frames_only ? 1 : 2);
  const std::uint64_t coded_width = width_mbs * 16, coded_height = height_units * 16 * (frames_only ? 1 : 2);
  const std::uint64_t crop_x = (crop[0] + crop[1]) * unit_x, crop_y = (crop[2] + crop[3]) * unit_y;
  // A crop that leaves nothing, or is not whole units, is where ffmpeg has its own ways.
  if (crop_x >= coded_width || crop_y >= coded_height || coded_width > 16384 || coded_height > 16384) {
    return std::nullopt;
  }
  auto profile = h264_profile(profile_idc, constraints);
  auto format = h264_pixel_format(chroma, depth, full_range);
  if (!profile || !format) return std::nullopt;
  return PictureConfig{*profile, *format, static_cast<std::uint32_t>(coded_width - crop_x),
                       static_cast<std::uint32_t>(coded_height - crop_y)};
}

// An MPEG-4 descriptor's length: up to four bytes of seven bits each.
std::optional<std::size_t> descriptor_length(std::string_view bytes, std::size_t& at) {
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    length = length << 7 | (byte & 0x7f);
    if ((byte & 0x80) == 0) return length <= bytes.size() - at ? std::optional(length) : std::nullopt;
  }
  return std::nullopt;
}

// The descriptor of the given tag at `at`; its payload.
std::optional<std::string_view> descriptor(std::string_view bytes, std::size_t at, unsigned tag) {
  if (at >= bytes.size() || static_cast<unsigned char>(bytes[at]) != tag) return std::nullopt;
  ++at;
  auto length = descriptor_length(bytes, at);
  if (!length) return std::nullopt;
  return bytes.substr(at, *length);
}

constexpr std::array<std::uint32_t, 13> aac_rates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                     22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

std::optional<PictureConfig> avc_config(std::string_view avcc) {
  if (avcc.size() < 8 || avcc[0] != 1) return std::nullopt;
  const unsigned sets = static_cast<unsigned char>(avcc[5]) & 0x1f;
  if (sets < 1) return std::nullopt;
  const std::size_t length = static_cast<unsigned char>(avcc[6]) << 8 | static_cast<unsigned char>(avcc[7]);
  if (length == 0 || length > avcc.size() - 8) return std::nullopt;
  return read_sps(avcc.substr(8, length));
}

std::optional<SoundConfig> esds_config(std::string_view esds) {
  if (esds.size() < 4) return std::nullopt;
  auto es = descriptor(esds, 4, 0x03);
  if (!es || es->size() < 3) return std::nullopt;
  const auto flags = static_cast<unsigned char>((*es)[2]);
  std::size_t at = 3;
  if (flags & 0x80) at += 2;
  if (flags & 0x40) {
    if (at >= es->size()) return std::nullopt;
    at += 1 + static_cast<unsigned char>((*es)[at]);
  }
  if (flags & 0x20) at += 2;
  auto decoder = descriptor(*es, at, 0x04);
  if (!decoder || decoder->size() < 13) return std::nullopt;
  if (static_cast<unsigned char>((*decoder)[0]) != 0x40) return std::nullopt;  // MPEG-4 audio only
  SoundConfig config;
  config.codec = "aac";
  auto specific = descriptor(*decoder, 13, 0x05);
  if (!specific) return std::nullopt;
  Bits bits(*specific);
  if (bits.take(5) != 2) return std::nullopt;  // AAC-LC only: SBR and PS change the rate and channels decoded
  const std::uint32_t rate_index = bits.take(4);
  if (rate_index >= aac_rates.size()) return std::nullopt;
  config.sample_rate = aac_rates[rate_index];
  // At or below 24 kHz a decoder may find SBR in the stream that the configuration does not name.
  if (config.sample_rate <= 24000) return std::nullopt;
  const std::uint32_t channels = bits.take(4);
  if (channels != 1 && channels != 2) return std::nullopt;
  config.channels = channels;
  config.channel_layout = channels == 1 ? "mono" : "stereo";
  bits.take(1);                          // frame length
  if (bits.take(1)) return std::nullopt;  // depends on a core coder
  if (bits.take(1)) return std::nullopt;  // extension
  if (bits.left() >= 16) {
    // An explicit statement that no SBR follows: accepted; any other extension is not.
    if (bits.take(11) != 0x2b7 || bits.take(5) != 5 || bits.take(1) != 0) return std::nullopt;
  }
  while (bits.left() > 0) {
    if (bits.take(1) != 0) return std::nullopt;
  }
  if (bits.spent()) return std::nullopt;
  return config;
}

}  // namespace trackweld::media
