// The report parsers on small hand-written ffprobe reports, one named case per rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/probe.hpp"

namespace trackweld::media {
namespace {

using Json = nlohmann::json;

Json video_stream(Json extra = Json::object()) {
  Json stream = {{"codec_type", "video"},    {"codec_name", "h264"},  {"profile", "High"},
                 {"avg_frame_rate", "25/1"}, {"width", 1920},         {"height", 1080},
                 {"pix_fmt", "yuv420p"},     {"bit_rate", "4000000"}, {"duration", "10.5"}};
  stream.update(extra);
  return stream;
}

Json audio_stream(Json extra = Json::object()) {
  Json stream = {{"codec_type", "audio"},      {"codec_name", "aac"},  {"sample_rate", "48000"}, {"channels", 2},
                 {"channel_layout", "stereo"}, {"bit_rate", "192000"}, {"duration", "9.75"}};
  stream.update(extra);
  return stream;
}

// The streams are a list, never one Json: nlohmann reads a one-element braced list such as {stream} as the element
// itself under one compiler and as an array under another.
Json report(std::vector<Json> streams, Json format = {{"duration", "12.0"}, {"bit_rate", "5000000"}}) {
  return {{"streams", Json(std::move(streams))}, {"format", std::move(format)}, {"chapters", Json::array()}};
}

VideoProbe video_of(const Json& r) {
  auto probe = parse_video_probe(r);
  EXPECT_TRUE(probe.has_value()) << (probe ? "" : probe.error().message());
  return probe.value_or(VideoProbe{});
}

AudioProbe audio_of(const Json& r) {
  auto probe = parse_audio_probe(r);
  EXPECT_TRUE(probe.has_value()) << (probe ? "" : probe.error().message());
  return probe.value_or(AudioProbe{});
}

TEST(ParseVideoProbe, FillsEveryFieldFromATypicalReport) {
  Json r = report({video_stream({{"tags", {{"timecode", "01:00:00:00"}}}}),
                   audio_stream(),
                   {{"codec_type", "subtitle"}, {"codec_name", "mov_text"}},
                   {{"codec_type", "data"}, {"codec_tag_string", "tmcd"}},
                   {{"codec_type", "data"}, {"codec_name", "bin_data"}, {"codec_tag_string", "text"}},
                   {{"codec_type", "attachment"}, {"codec_name", "ttf"}}});
  r["chapters"] = Json::array({{{"id", 0}}});
  VideoProbe expected;
  expected.duration_sec = 12.0;
  expected.video_codec = "h264";
  expected.video_codec_profile = "High";
  expected.audio_codec = "aac";
  expected.fps = 25;
  expected.width = 1920;
  expected.height = 1080;
  expected.pixel_format = "yuv420p";
  expected.has_subtitles = true;
  expected.has_chapters = true;
  expected.attached_pics = 0;
  expected.has_data_streams = true;
  expected.timecode = "01:00:00:00";
  expected.non_timecode_data_streams = 1;
  expected.attachment_streams = 1;
  expected.bit_rate = 4000000;
  expected.subtitle_streams = std::vector<SubtitleStream>{{"mov_text", std::nullopt, std::nullopt, std::nullopt}};
  expected.attachments = std::vector<Attachment>{{std::nullopt, std::nullopt}};
  expected.audio_streams = std::vector<AudioStream>{{"aac", 2, std::nullopt, std::nullopt}};
  EXPECT_EQ(video_of(r), expected);
}

TEST(ParseVideoProbe, FailsWithoutStreamsArrayOrUsableVideo) {
  struct Case {
    const char* name;
    Json report;
    const char* message;
  };
  const Case cases[] = {
      {"no streams key", Json{{"format", Json::object()}}, "Probe failed: ffprobe output has no 'streams' array"},
      {"streams is an object", Json{{"streams", Json::object()}},
       "Probe failed: ffprobe output has no 'streams' array"},
      {"report is an array", Json::array(), "Probe failed: ffprobe output has no 'streams' array"},
      {"audio only", report({audio_stream()}), "Probe failed: no video stream found in file"},
      {"only cover art", report({audio_stream(), video_stream({{"disposition", {{"attached_pic", 1}}}})}),
       "Probe failed: no video stream found in file"},
      {"codec_type not text", report({video_stream({{"codec_type", 1}})}),
       "Probe failed: no video stream found in file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = parse_video_probe(c.report);
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error().kind(), ErrorKind::Probe);
    EXPECT_EQ(probe.error().message(), c.message);
  }
}

TEST(ParseVideoProbe, ChoosesTheFirstVideoStreamThatIsNotCoverArt) {
  struct Case {
    const char* name;
    Json disposition_flag;  // the first stream's "attached_pic"; null: no disposition at all
    unsigned expected_width;
    unsigned expected_attached_pics;
  };
  const Case cases[] = {
      {"cover first, picture second", 1, 640, 1},     {"flag 0 is eligible", 0, 64, 0},
      {"flag as text is eligible", "1", 64, 0},       {"flag as float is eligible", 1.0, 64, 0},
      {"no disposition is eligible", nullptr, 64, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json first = video_stream({{"codec_name", "mjpeg"}, {"width", 64}});
    if (!c.disposition_flag.is_null()) first["disposition"] = {{"attached_pic", c.disposition_flag}};
    Json second = video_stream({{"width", 640}});
    VideoProbe probe = video_of(report({first, second}));
    EXPECT_EQ(probe.width, c.expected_width);
    EXPECT_EQ(probe.attached_pics, c.expected_attached_pics);
  }
}

TEST(ParseVideoProbe, CountsCoverArtOfAnyStreamType) {
  Json cover = {{"codec_type", "video"}, {"codec_name", "png"}, {"disposition", {{"attached_pic", 1}}}};
  Json odd = {{"codec_type", "attachment"}, {"disposition", {{"attached_pic", 1}}}};
  EXPECT_EQ(video_of(report({video_stream(), cover, odd})).attached_pics, 2u);
}

// Video and audio read their length the same way; a value that is not a length counts as not given, and
// whatever comes out must survive the trip back inside a plan (a NaN would be written as null).
TEST(ParseProbe, DurationFromFormatThenStream) {
  struct Case {
    const char* name;
    Json format;
    Json stream_duration;  // null: absent
    double expected;
  };
  const Case cases[] = {
      {"format wins", {{"duration", "12.5"}}, "3", 12.5},
      {"format missing: stream", Json::object(), "10.25", 10.25},
      {"format N/A: stream", {{"duration", "N/A"}}, "7", 7},
      {"format number is not text: stream", {{"duration", 12.5}}, "7", 7},
      {"neither", Json::object(), nullptr, 0},
      {"stream number is not text", Json::object(), 4.0, 0},
      {"leading plus", {{"duration", "+2.5"}}, nullptr, 2.5},
      {"exponent", {{"duration", "1e1"}}, nullptr, 10},
      {"space is not a number", {{"duration", " 2.5"}}, "1", 1},
      {"plus minus is not a number", {{"duration", "+-2"}}, "1", 1},
      {"format nan: stream", {{"duration", "nan"}}, "7", 7},
      {"signed and spelt-out nan", {{"duration", "-NaN"}}, "nan(1)", 0},
      {"format inf: stream", {{"duration", "inf"}}, "7", 7},
      {"infinity either way", {{"duration", "+infinity"}}, "-inf", 0},
      {"out of range", {{"duration", "1e999"}}, "2", 2},
      {"format negative: stream", {{"duration", "-3"}}, "7", 7},
      {"stream negative", Json::object(), "-0.5", 0},
      {"zero is a length", {{"duration", "0"}}, "7", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json video = video_stream();
    Json audio = audio_stream();
    video.erase("duration");
    audio.erase("duration");
    if (!c.stream_duration.is_null()) video["duration"] = audio["duration"] = c.stream_duration;
    VideoProbe video_probe = video_of(report({video}, c.format));
    AudioProbe audio_probe = audio_of(report({audio}, c.format));
    EXPECT_DOUBLE_EQ(video_probe.duration_sec, c.expected);
    EXPECT_DOUBLE_EQ(audio_probe.duration_sec, c.expected);
    EXPECT_NO_THROW((void)decode_video_probe(Json::parse(to_json(video_probe).dump())));
    EXPECT_NO_THROW((void)decode_audio_probe(Json::parse(to_json(audio_probe).dump())));
  }
}

TEST(ParseVideoProbe, FrameRateFromRatioText) {
  struct Case {
    const char* name;
    Json rate;  // null: absent
    double expected;
  };
  const Case cases[] = {
      {"ntsc", "30000/1001", 30000.0 / 1001.0},
      {"whole", "25/1", 25},
      {"zero over zero", "0/0", 0},
      {"no slash", "24", 24},
      {"missing", nullptr, 0},
      {"number, not text", 25, 0},
      {"bad numerator", "x/2", 0},
      {"bad denominator means 1", "50/x", 50},
      {"empty", "", 0},
      {"nan numerator", "nan/1", 0},
      {"infinite numerator", "inf/1", 0},
      {"overflowing ratio", "1e300/1e-300", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json stream = video_stream();
    stream.erase("avg_frame_rate");
    if (!c.rate.is_null()) stream["avg_frame_rate"] = c.rate;
    EXPECT_DOUBLE_EQ(video_of(report({stream})).fps, c.expected);
  }
}

TEST(ParseVideoProbe, TextAndNumberFieldsAreStrict) {
  Json stream = video_stream({{"codec_name", 5},
                              {"profile", "unknown"},
                              {"width", "1920"},
                              {"height", -1},
                              {"pix_fmt", nullptr},
                              {"bit_rate", 4000000}});
  VideoProbe probe = video_of(report({stream, audio_stream({{"codec_name", 7}}), audio_stream()}, Json::object()));
  EXPECT_EQ(probe.video_codec, "unknown");
  EXPECT_EQ(probe.video_codec_profile, std::nullopt);
  EXPECT_EQ(probe.audio_codec, std::nullopt) << "only the first audio stream is consulted";
  EXPECT_EQ(probe.width, 0u);
  EXPECT_EQ(probe.height, 0u);
  EXPECT_EQ(probe.pixel_format, "unknown");
  EXPECT_EQ(probe.bit_rate, std::nullopt);
}

TEST(ParseVideoProbe, ProfileUnknownOrEmptyIsLeftOut) {
  for (const char* profile : {"unknown", ""}) {
    SCOPED_TRACE(profile);
    auto json = to_json(video_of(report({video_stream({{"profile", profile}})})));
    EXPECT_FALSE(json.contains("videoCodecProfile"));
  }
}

TEST(ParseVideoProbe, WidthKeepsTheLow32Bits) {
  VideoProbe probe = video_of(report({video_stream({{"width", 4294967296ull + 640}, {"height", 4294967295ull}})}));
  EXPECT_EQ(probe.width, 640u);
  EXPECT_EQ(probe.height, 4294967295u);
}

// The timecode is read as the output check reads it: the picture's tag, then the container's, then another
// stream's (a 'tmcd' data track's), whether the tag is written "timecode" (MOV, MP4) or "TIMECODE" (Matroska).
TEST(ParseVideoProbe, TimecodeFromStreamThenFormatThenData) {
  struct Case {
    const char* name;
    Json stream_timecode;  // null: absent
    Json format_timecode;  // null: absent
    Json data_timecode;    // on a 'tmcd' data stream after the picture; null: no such stream
    std::optional<std::string> expected;
    const char* key = "timecode";
  };
  const Case cases[] = {
      {"stream", "01:00:00:00", "02:00:00:00", "03:00:00:00", "01:00:00:00"},
      {"format when stream has none", nullptr, "02:00:00:00", "03:00:00:00", "02:00:00:00"},
      {"format when stream's is not text", 5, "02:00:00:00", nullptr, "02:00:00:00"},
      {"empty stream text is absent", "", "02:00:00:00", nullptr, "02:00:00:00"},
      {"empty format text is absent", nullptr, "", nullptr, std::nullopt},
      {"the data track's when neither has one", nullptr, nullptr, "03:00:00:00", "03:00:00:00"},
      {"Matroska's capitals", "01:00:00:00", nullptr, nullptr, "01:00:00:00", "TIMECODE"},
      {"a value too long to be one", std::string(65, '1'), nullptr, nullptr, std::nullopt},
      {"neither", nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json stream = video_stream();
    if (!c.stream_timecode.is_null()) stream["tags"] = {{c.key, c.stream_timecode}};
    Json format = {{"duration", "1"}};
    if (!c.format_timecode.is_null()) format["tags"] = {{c.key, c.format_timecode}};
    std::vector<Json> streams = {stream};
    if (!c.data_timecode.is_null()) {
      streams.push_back(
          {{"codec_type", "data"}, {"codec_tag_string", "tmcd"}, {"tags", {{"timecode", c.data_timecode}}}});
    }
    EXPECT_EQ(video_of(report(streams, format)).timecode, c.expected);
  }
}

TEST(ParseVideoProbe, TimecodeTracksAreDataButNotCountedAsOtherData) {
  struct Case {
    const char* name;
    Json data_stream;
    unsigned expected_non_timecode;
  };
  const Case cases[] = {
      {"tmcd tag", {{"codec_type", "data"}, {"codec_tag_string", "tmcd"}}, 0},
      {"timecode codec", {{"codec_type", "data"}, {"codec_name", "timecode"}}, 0},
      {"other data", {{"codec_type", "data"}, {"codec_name", "bin_data"}}, 1},
      {"bare data", {{"codec_type", "data"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoProbe probe = video_of(report({video_stream(), c.data_stream}));
    EXPECT_TRUE(probe.has_data_streams);
    EXPECT_EQ(probe.non_timecode_data_streams, c.expected_non_timecode);
  }
}

TEST(ParseVideoProbe, BitRateFromStreamThenFormat) {
  struct Case {
    const char* name;
    Json stream_rate;  // null: absent
    Json format_rate;  // null: absent
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"stream", "1000", "2000", 1000},
      {"format when stream missing", nullptr, "2000", 2000},
      {"format when stream N/A", "N/A", "2000", 2000},
      {"leading plus", "+42", nullptr, 42},
      {"negative", "-1", nullptr, std::nullopt},
      {"empty", "", nullptr, std::nullopt},
      {"spaces", " 1", nullptr, std::nullopt},
      {"decimal point", "1.5", nullptr, std::nullopt},
      {"largest 64-bit", "18446744073709551615", nullptr, 18446744073709551615ull},
      {"overflow", "18446744073709551616", nullptr, std::nullopt},
      {"number, not text", 1000, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json stream = video_stream();
    stream.erase("bit_rate");
    if (!c.stream_rate.is_null()) stream["bit_rate"] = c.stream_rate;
    Json format = {{"duration", "1"}};
    if (!c.format_rate.is_null()) format["bit_rate"] = c.format_rate;
    EXPECT_EQ(video_of(report({stream}, format)).bit_rate, c.expected);
  }
}

TEST(ParseVideoProbe, ChaptersMustBeANonEmptyArray) {
  Json r = report({video_stream()});
  EXPECT_FALSE(video_of(r).has_chapters);
  r["chapters"] = Json{{"0", 1}};
  EXPECT_FALSE(video_of(r).has_chapters);
  r.erase("chapters");
  EXPECT_FALSE(video_of(r).has_chapters);
  r["chapters"] = Json::array({Json::object()});
  EXPECT_TRUE(video_of(r).has_chapters);
}

TEST(ParseAudioProbe, FillsEveryFieldFromATypicalReport) {
  AudioProbe expected;
  expected.duration_sec = 12.0;
  expected.codec = "aac";
  expected.sample_rate = 48000;
  expected.channels = 2;
  expected.channel_layout = "stereo";
  expected.bit_rate = 192000;
  EXPECT_EQ(audio_of(report({video_stream(), audio_stream(), audio_stream({{"codec_name", "mp3"}})})), expected);
}

TEST(ParseAudioProbe, FailsWithoutAudio) {
  auto probe = parse_audio_probe(report({video_stream()}));
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().message(), "Probe failed: no audio stream found in file");
  EXPECT_EQ(parse_audio_probe(Json{{"streams", "x"}}).error().message(),
            "Probe failed: ffprobe output has no 'streams' array");
}

TEST(ParseAudioProbe, BitDepthOnlyForPcm) {
  struct Case {
    const char* name;
    Json stream_fields;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"pcm_s24le with 24", {{"codec_name", "pcm_s24le"}, {"bits_per_sample", 24}}, 24},
      {"aac never", {{"codec_name", "aac"}, {"bits_per_sample", 16}, {"bits_per_coded_sample", 16}}, std::nullopt},
      {"pcm 0 is absent, coded not consulted",
       {{"codec_name", "pcm_s16le"}, {"bits_per_sample", 0}, {"bits_per_coded_sample", 16}},
       std::nullopt},
      {"pcm without bits_per_sample: coded", {{"codec_name", "pcm_s16le"}, {"bits_per_coded_sample", 16}}, 16},
      {"pcm with text bits_per_sample: coded",
       {{"codec_name", "pcm_s16le"}, {"bits_per_sample", "24"}, {"bits_per_coded_sample", 16}},
       16},
      {"pcm with negative bits_per_sample: coded",
       {{"codec_name", "pcm_f32le"}, {"bits_per_sample", -1}, {"bits_per_coded_sample", 32}},
       32},
      {"missing codec is unknown, never pcm", {{"codec_name", nullptr}, {"bits_per_sample", 24}}, std::nullopt},
      {"PCM prefix is case-sensitive", {{"codec_name", "PCM_S16LE"}, {"bits_per_sample", 16}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json stream = audio_stream(c.stream_fields);
    if (stream["codec_name"].is_null()) stream.erase("codec_name");
    EXPECT_EQ(audio_of(report({stream})).bit_depth, c.expected);
  }
}

TEST(ParseAudioProbe, SampleRateIsParsedTextOnly) {
  struct Case {
    const char* name;
    Json rate;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"text", "44100", 44100},
      {"number", 44100, 0},
      {"text with plus", "+48000", 48000},
      {"largest 32-bit", "4294967295", 4294967295u},
      {"over 32 bits", "4294967296", 0},
      {"N/A", "N/A", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio_of(report({audio_stream({{"sample_rate", c.rate}})})).sample_rate, c.expected);
  }
}

TEST(ParseAudioProbe, FallbacksForMissingFields) {
  Json stream = {{"codec_type", "audio"}, {"channel_layout", ""}, {"channels", -2}, {"duration", "3.5"}};
  AudioProbe probe = audio_of(report({stream}, Json::object()));
  EXPECT_EQ(probe.codec, "unknown");
  EXPECT_DOUBLE_EQ(probe.duration_sec, 3.5);
  EXPECT_EQ(probe.channels, 0u);
  EXPECT_EQ(probe.channel_layout, std::nullopt);
  EXPECT_EQ(probe.bit_rate, std::nullopt);
  EXPECT_EQ(probe.sample_rate, 0u);
  EXPECT_EQ(to_json(probe).dump(), R"({"durationSec":3.5,"codec":"unknown","sampleRate":0,"channels":0})");

  Json with_format_rate = report({audio_stream({{"bit_rate", nullptr}})}, {{"bit_rate", "320000"}});
  with_format_rate["streams"][0].erase("bit_rate");
  EXPECT_EQ(audio_of(with_format_rate).bit_rate, 320000u);
}

// Subtitle streams in stream order with their tags and stream index, attachments with theirs, the container's format
// name; empty tags are no tags and unusable values fall back, as everywhere in the report.
TEST(ParseVideoProbe, SubtitleStreamsAttachmentsAndFormatName) {
  Json r = report(Json::array({
      video_stream(),
      Json{{"index", 1},
           {"codec_type", "subtitle"},
           {"codec_name", "subrip"},
           {"tags", {{"language", "eng"}, {"title", "Full"}}}},
      audio_stream(),
      Json{{"codec_type", "attachment"}, {"tags", {{"filename", "Font.ttf"}, {"mimetype", "font/ttf"}}}},
      Json{
          {"index", -4}, {"codec_type", "subtitle"}, {"codec_name", "ass"}, {"tags", {{"language", ""}, {"title", 5}}}},
      Json{{"codec_type", "subtitle"}},
      Json{{"codec_type", "attachment"}, {"tags", Json::array()}},
  }));
  r["format"]["format_name"] = "matroska,webm";
  const VideoProbe probe = video_of(r);
  EXPECT_EQ(probe.format_name, "matroska,webm");
  ASSERT_TRUE(probe.subtitle_streams.has_value());
  EXPECT_EQ(*probe.subtitle_streams,
            (std::vector<SubtitleStream>{{"subrip", "eng", "Full", 1},
                                         {"ass", std::nullopt, std::nullopt, std::nullopt},
                                         {"unknown", std::nullopt, std::nullopt, std::nullopt}}));
  ASSERT_TRUE(probe.attachments.has_value());
  EXPECT_EQ(*probe.attachments, (std::vector<Attachment>{{"Font.ttf", "font/ttf"}, {std::nullopt, std::nullopt}}));
  EXPECT_EQ(probe.attachment_streams, 2u);

  // A probe that found none says so with empty lists; no format name is no key.
  const VideoProbe plain = video_of(report(Json::array({video_stream()}), Json{{"format_name", ""}}));
  EXPECT_EQ(plain.subtitle_streams, std::vector<SubtitleStream>{});
  EXPECT_EQ(plain.attachments, std::vector<Attachment>{});
  EXPECT_EQ(plain.format_name, std::nullopt);

  Json audio = report(Json::array({audio_stream()}), Json{{"format_name", "ogg"}});
  EXPECT_EQ(audio_of(audio).format_name, "ogg");
  audio["format"]["format_name"] = 7;
  EXPECT_EQ(audio_of(audio).format_name, std::nullopt);
}

TEST(ParseVideoProbe, VariableFrameRateFromBaseAndAverageRates) {
  struct Case {
    const char* name;
    Json base;
    Json average;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"constant", "25/1", "25/1", false},           {"same rate written differently", "50/2", "25/1", false},
      {"NTSC", "30000/1001", "30000/1001", false},   {"timestamps file", "1000/1", "10250/429", true},
      {"phone recording", "30/1", "2997/100", true}, {"no average", "25/1", "0/0", std::nullopt},
      {"no base", Json(), "25/1", std::nullopt},     {"number instead of text", 25, "25/1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json stream = video_stream({{"avg_frame_rate", c.average}});
    if (!c.base.is_null()) stream["r_frame_rate"] = c.base;
    EXPECT_EQ(video_of(report(Json::array({stream}))).variable_frame_rate, c.expected);
  }
  // Matroska: both rates come from the default frame duration; mkvmerge's statistics tell the real average.
  struct Tagged {
    const char* name;
    const char* frames;
    const char* duration;
    bool expected;
  };
  const Tagged tagged[] = {
      {"timestamps file: 25 frames in 1.48 s", "25", "00:00:01.480000000", true},
      {"constant: 25 frames in 1 s", "25", "00:00:01.000000000", false},
      {"an hour at 25", "90000", "01:00:00.000000000", false},
      {"unreadable length", "25", "1.48", false},
      {"one frame", "1", "00:00:00.040000000", false},
  };
  for (const auto& c : tagged) {
    SCOPED_TRACE(c.name);
    Json stream =
        video_stream({{"r_frame_rate", "25/1"}, {"tags", {{"NUMBER_OF_FRAMES", c.frames}, {"DURATION", c.duration}}}});
    EXPECT_EQ(video_of(report(Json::array({stream}))).variable_frame_rate, c.expected);
  }
}

TEST(ProbeAudioPackets, EndOfTheLastPacket) {
  EXPECT_EQ(end_of_packets("0.000000,0.021333\n0.021333,0.021333\n10.005333,0.021333\n"), 10.005333 + 0.021333);
  // Out of order, CRLF, N/A and junk lines: the latest end wins, unusable lines are passed over.
  EXPECT_EQ(end_of_packets("5.0,1.0\r\nN/A,N/A\r\n2.0,0.5\r\nnonsense\r\n"), 6.0);
  EXPECT_EQ(end_of_packets(""), std::nullopt);
  EXPECT_EQ(end_of_packets("N/A,N/A\n"), std::nullopt);
  for (const char* raw : {"aac", "ac3", "eac3", "mp3"}) EXPECT_TRUE(is_raw_audio_stream(raw)) << raw;
  for (const char* container : {"mov,mp4,m4a,3gp,3g2,mj2", "ogg", "flac", "matroska,webm", "wav", "mp3,foo"}) {
    EXPECT_FALSE(is_raw_audio_stream(container)) << container;
  }
}

}  // namespace
}  // namespace trackweld::media
