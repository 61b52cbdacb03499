// The codec configurations the in-process reader names as ffprobe would, and those it leaves to ffprobe because
// the configuration alone does not tell what the decoder will report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/codec_config.hpp"

namespace trackweld::media {
namespace {

std::string bytes(std::vector<unsigned> values) { return std::string(values.begin(), values.end()); }

// An 'esds' payload: version word, an ES descriptor holding a decoder description of MPEG-4 audio (0x40) with the
// given AudioSpecificConfig.
std::string esds(const std::string& config, unsigned object_type = 0x40) {
  std::string specific = bytes({0x05, static_cast<unsigned>(config.size())}) + config;
  std::string decoder = bytes({object_type, 0x15, 0, 0, 0, 0, 1, 0xf4, 0, 0, 1, 0xf4, 0}) + specific;
  decoder = bytes({0x04, static_cast<unsigned>(decoder.size())}) + decoder;
  std::string es = bytes({0, 1, 0}) + decoder;
  return bytes({0, 0, 0, 0, 0x03, static_cast<unsigned>(es.size())}) + es;
}

TEST(EsdsConfig, AacLcIsNamedAndWhatADecoderCouldChangeIsLeftToFfprobe) {
  struct Case {
    const char* name;
    std::string esds;
    bool named;
    unsigned rate = 0, channels = 0;
    const char* layout = "";
  };
  const Case cases[] = {
      {"LC, 48 kHz stereo", esds(bytes({0x11, 0x90})), true, 48000, 2, "stereo"},
      {"LC, 44.1 kHz mono", esds(bytes({0x12, 0x08})), true, 44100, 1, "mono"},
      {"LC with an explicit no-SBR statement", esds(bytes({0x11, 0x90, 0x56, 0xe5, 0x00})), true, 48000, 2, "stereo"},
      {"LC with SBR signalled", esds(bytes({0x11, 0x90, 0x56, 0xe5, 0x80})), false},
      {"HE-AAC (SBR object)", esds(bytes({0x2b, 0x12, 0x08})), false},
      {"LC at 22.05 kHz (SBR may be implicit)", esds(bytes({0x13, 0x88})), false},
      {"channels in a program config element", esds(bytes({0x11, 0x80})), false},
      {"six channels", esds(bytes({0x11, 0xb0})), false},
      {"MPEG-1 audio", esds(bytes({0x11, 0x90}), 0x6b), false},
      {"cut short", esds(bytes({0x11, 0x90})).substr(0, 12), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = esds_config(c.esds);
    ASSERT_EQ(config.has_value(), c.named);
    if (!config) continue;
    EXPECT_EQ(config->codec, "aac");
    EXPECT_EQ(config->sample_rate, c.rate);
    EXPECT_EQ(config->channels, c.channels);
    EXPECT_EQ(config->channel_layout, c.layout);
  }
}

// An 'avcC' payload around one sequence parameter set.
std::string avcc(const std::string& sps) {
  return bytes({1, static_cast<unsigned char>(sps[1]), static_cast<unsigned char>(sps[2]),
                static_cast<unsigned char>(sps[3]), 0xff, 0xe1, 0, static_cast<unsigned>(sps.size())}) +
         sps;
}

TEST(AvcConfig, ProfileFormatAndCroppedSizeFromTheSequenceParameterSet) {
  // x264's sequence parameter sets: 160x120 Constrained Baseline; 1920x1080 High (1088 coded, cropped by 8);
  // 320x240 High in full range, which ffprobe names by its JPEG format.
  const std::string baseline = bytes({0x67, 0x42, 0xc0, 0x0a, 0xda, 0x0a, 0x11, 0xf9, 0x70, 0x11, 0x00, 0x00,
                                      0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x14, 0x0f, 0x12, 0x26, 0xa0});
  const std::string high = bytes({0x67, 0x64, 0x00, 0x28, 0xac, 0xd9, 0x40, 0x78, 0x02, 0x27, 0xe5, 0xc0, 0x44, 0x00,
                                  0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xc8, 0x3c, 0x60, 0xc6, 0x58});
  const std::string full_range = bytes({0x67, 0x64, 0x00, 0x0d, 0xac, 0xd9, 0x41, 0x41, 0xfb, 0x01, 0x6c, 0x80,
                                        0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x19, 0x07, 0x8a, 0x14, 0xcb});
  auto small = avc_config(avcc(baseline));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->profile, "Constrained Baseline");
  EXPECT_EQ(small->pixel_format, "yuv420p");
  EXPECT_EQ(small->width, 160u);
  EXPECT_EQ(small->height, 120u);
  auto full_hd = avc_config(avcc(high));
  ASSERT_TRUE(full_hd.has_value());
  EXPECT_EQ(full_hd->profile, "High");
  EXPECT_EQ(full_hd->pixel_format, "yuv420p");
  EXPECT_EQ(full_hd->width, 1920u);
  EXPECT_EQ(full_hd->height, 1080u);

  auto jpeg = avc_config(avcc(full_range));
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(jpeg->pixel_format, "yuvj420p");
  EXPECT_EQ(jpeg->width, 320u);
  EXPECT_EQ(jpeg->height, 240u);

  for (std::size_t keep : {std::size_t{0}, std::size_t{4}, std::size_t{9}}) {
    SCOPED_TRACE(keep);
    EXPECT_FALSE(avc_config(avcc(high).substr(0, 8 + keep)).has_value());
  }
  std::string unknown_profile = high;
  unknown_profile[1] = 0x76;  // multiview
  EXPECT_FALSE(avc_config(avcc(unknown_profile)).has_value());
}

}  // namespace
}  // namespace trackweld::media
