// The JSON form of the probe records, both ways: key order, optional keys left out, strict reading back.
#include <gtest/gtest.h>

#include <cmath>

#include "core/json_decode.hpp"
#include "media/probe_records.hpp"

namespace trackweld::media {
namespace {

using Json = nlohmann::json;

VideoProbe full_video() {
  VideoProbe probe;
  probe.duration_sec = 12.5;
  probe.video_codec = "h264";
  probe.video_codec_profile = "High";
  probe.audio_codec = "aac";
  probe.fps = 30000.0 / 1001.0;
  probe.width = 1920;
  probe.height = 1080;
  probe.pixel_format = "yuv420p";
  probe.has_subtitles = true;
  probe.has_chapters = true;
  probe.attached_pics = 1;
  probe.has_data_streams = true;
  probe.timecode = "01:00:00:00";
  probe.non_timecode_data_streams = 2;
  probe.attachment_streams = 3;
  probe.bit_rate = 18446744073709551615ull;
  return probe;
}

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(ProbeRecords, VideoKeysInOrderAndOptionalsLeftOut) {
  EXPECT_EQ(keys_of(to_json(full_video())),
            (std::vector<std::string>{"durationSec", "videoCodec", "videoCodecProfile", "audioCodec", "fps", "width",
                                      "height", "pixelFormat", "hasSubtitles", "hasChapters", "attachedPics",
                                      "hasDataStreams", "timecode", "nonTimecodeDataStreams", "attachmentStreams",
                                      "bitRate"}));
  EXPECT_EQ(to_json(VideoProbe{}).dump(),
            R"({"durationSec":0.0,"videoCodec":"unknown","fps":0.0,"width":0,"height":0,"pixelFormat":"unknown",)"
            R"("hasSubtitles":false,"hasChapters":false,"attachedPics":0,"hasDataStreams":false,)"
            R"("nonTimecodeDataStreams":0,"attachmentStreams":0})");
}

TEST(ProbeRecords, AudioKeysInOrderAndOptionalsLeftOut) {
  AudioProbe probe{1.5, "pcm_s24le", 48000, 24, 2, "stereo", 2304000, std::nullopt};
  EXPECT_EQ(to_json(probe).dump(),
            R"({"durationSec":1.5,"codec":"pcm_s24le","sampleRate":48000,"bitDepth":24,"channels":2,)"
            R"("channelLayout":"stereo","bitRate":2304000})");
  EXPECT_EQ(to_json(AudioProbe{}).dump(), R"({"durationSec":0.0,"codec":"unknown","sampleRate":0,"channels":0})");
}

// No NaN or infinity reaches the UI (JSON has none, and a null where a plan reads a number back makes the plan
// undecodable): a measure that is no number, or below zero, is written as unmeasured, 0.
TEST(ProbeRecords, NonFiniteOrNegativeMeasuresAreWrittenAsUnmeasured) {
  for (double bad :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan(""), -2.5}) {
    SCOPED_TRACE(bad);
    VideoProbe video;
    video.duration_sec = bad;
    video.fps = bad;
    AudioProbe audio;
    audio.duration_sec = bad;
    auto video_json = Json::parse(to_json(video).dump());
    auto audio_json = Json::parse(to_json(audio).dump());
    EXPECT_EQ(video_json["durationSec"], 0.0);
    EXPECT_EQ(video_json["fps"], 0.0);
    EXPECT_EQ(audio_json["durationSec"], 0.0);
  }
}

TEST(ProbeRecords, RoundTripThroughText) {
  const VideoProbe video = full_video();
  EXPECT_EQ(decode_video_probe(Json::parse(to_json(video).dump())), video);
  EXPECT_EQ(decode_video_probe(Json::parse(to_json(VideoProbe{}).dump())), VideoProbe{});
  const AudioProbe audio{1.5, "pcm_s24le", 48000, 24, 2, "stereo", 2304000, std::nullopt};
  EXPECT_EQ(decode_audio_probe(Json::parse(to_json(audio).dump())), audio);
  EXPECT_EQ(decode_audio_probe(Json::parse(to_json(AudioProbe{}).dump())), AudioProbe{});
}

TEST(ProbeRecords, NullOptionalsReadAsAbsent) {
  Json video = Json::parse(to_json(VideoProbe{}).dump());
  for (const char* key : {"videoCodecProfile", "audioCodec", "timecode", "bitRate"}) video[key] = nullptr;
  EXPECT_EQ(decode_video_probe(video), VideoProbe{});
  Json audio = Json::parse(to_json(AudioProbe{}).dump());
  for (const char* key : {"bitDepth", "channelLayout", "bitRate"}) audio[key] = nullptr;
  EXPECT_EQ(decode_audio_probe(audio), AudioProbe{});
}

TEST(ProbeRecords, EveryRequiredKeyIsRequired) {
  const Json video = Json::parse(to_json(full_video()).dump());
  for (const char* key :
       {"durationSec", "videoCodec", "fps", "width", "height", "pixelFormat", "hasSubtitles", "hasChapters",
        "attachedPics", "hasDataStreams", "nonTimecodeDataStreams", "attachmentStreams"}) {
    SCOPED_TRACE(key);
    Json broken = video;
    broken.erase(key);
    try {
      decode_video_probe(broken);
      ADD_FAILURE() << "decoded without " << key;
    } catch (const decode::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), "missing field `" + std::string(key) + "`");
    }
  }
  const Json audio = Json::parse(to_json(AudioProbe{1.5, "pcm_s24le", 48000, 24, 2, "stereo", 1, std::nullopt}).dump());
  for (const char* key : {"durationSec", "codec", "sampleRate", "channels"}) {
    SCOPED_TRACE(key);
    Json broken = audio;
    broken.erase(key);
    EXPECT_THROW(decode_audio_probe(broken), decode::DecodeError);
  }
}

TEST(ProbeRecords, WrongTypesAreRefused) {
  struct Case {
    const char* key;
    Json value;
  };
  const Case cases[] = {
      {"width", -1}, {"width", 4294967296ull}, {"width", 1.5},  {"hasChapters", 1}, {"videoCodec", 5},
      {"fps", "25"}, {"durationSec", nullptr}, {"bitRate", -5}, {"timecode", 1},    {"attachedPics", "1"},
  };
  const Json video = Json::parse(to_json(full_video()).dump());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
    Json broken = video;
    broken[c.key] = c.value;
    EXPECT_THROW(decode_video_probe(broken), decode::DecodeError);
  }
  EXPECT_THROW(decode_video_probe(Json::array()), decode::DecodeError);
  EXPECT_THROW(decode_audio_probe(Json("x")), decode::DecodeError);
}

// The keys added with the wider formats: after the older ones, lists written even when empty (a probe that looked
// and found none), left out when unknown (a record from before them), and read back strictly.
TEST(ProbeRecords, StreamListsFormatAndFrameRateKind) {
  VideoProbe video = full_video();
  video.format_name = "matroska,webm";
  video.subtitle_streams =
      std::vector<SubtitleStream>{{"subrip", "eng", "English", {}}, {"hdmv_pgs_subtitle", {}, {}, 3}};
  video.attachments = std::vector<Attachment>{{"font.ttf", "font/ttf"}, {}};
  video.variable_frame_rate = true;
  const auto json = to_json(video);
  EXPECT_EQ(
      json.dump().substr(json.dump().find("\"formatName\"")),
      R"("formatName":"matroska,webm","subtitleStreams":[{"codec":"subrip","language":"eng","title":"English"},)"
      R"({"codec":"hdmv_pgs_subtitle","index":3}],"attachments":[{"filename":"font.ttf","mimetype":"font/ttf"},{}],)"
      R"("variableFrameRate":true})");
  EXPECT_EQ(decode_video_probe(Json::parse(json.dump())), video);

  VideoProbe none = full_video();
  none.subtitle_streams = std::vector<SubtitleStream>{};
  none.attachments = std::vector<Attachment>{};
  none.variable_frame_rate = false;
  EXPECT_NE(to_json(none).dump().find(R"("subtitleStreams":[],"attachments":[],"variableFrameRate":false)"),
            std::string::npos);
  EXPECT_EQ(decode_video_probe(Json::parse(to_json(none).dump())), none);

  // The source's audio streams, in stream order; a record written before them has none.
  VideoProbe dubbed = full_video();
  dubbed.audio_streams = std::vector<AudioStream>{{"aac", 2, "fre", "Français"}, {"ac3", std::nullopt, {}, {}}};
  const auto dubbed_json = to_json(dubbed);
  EXPECT_EQ(dubbed_json.dump().substr(dubbed_json.dump().find("\"audioStreams\"")),
            R"("audioStreams":[{"codec":"aac","channels":2,"language":"fre","title":"Français"},{"codec":"ac3"}]})");
  EXPECT_EQ(decode_video_probe(Json::parse(dubbed_json.dump())), dubbed);
  EXPECT_EQ(decode_video_probe(Json::parse(to_json(full_video()).dump())).audio_streams, std::nullopt);

  AudioProbe audio{1.5, "aac", 48000, std::nullopt, 2, "stereo", 128000, "aac"};
  EXPECT_EQ(to_json(audio).dump(),
            R"({"durationSec":1.5,"codec":"aac","sampleRate":48000,"channels":2,"channelLayout":"stereo",)"
            R"("bitRate":128000,"formatName":"aac"})");
  EXPECT_EQ(decode_audio_probe(Json::parse(to_json(audio).dump())), audio);

  struct Case {
    const char* key;
    Json value;
  };
  const Case bad[] = {
      {"subtitleStreams", Json::object()},
      {"subtitleStreams", Json::array({Json::object()})},
      {"subtitleStreams", Json::array({Json{{"codec", 1}}})},
      {"subtitleStreams", Json::array({Json{{"codec", "ass"}, {"language", 2}}})},
      {"subtitleStreams", Json::array({Json{{"codec", "ass"}, {"index", -1}}})},
      {"audioStreams", Json::array({Json{{"channels", 2}}})},
      {"audioStreams", Json::array({Json{{"codec", "aac"}, {"channels", -1}}})},
      {"audioStreams", Json::array({Json{{"codec", "aac"}, {"title", false}}})},
      {"attachments", Json::array({"font.ttf"})},
      {"attachments", Json::array({Json{{"filename", true}}})},
      {"variableFrameRate", "yes"},
      {"formatName", 3},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
    Json broken = Json::parse(json.dump());
    broken[c.key] = c.value;
    EXPECT_THROW(decode_video_probe(broken), decode::DecodeError);
  }
}

}  // namespace
}  // namespace trackweld::media
