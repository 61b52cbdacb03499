#include <gtest/gtest.h>

#include "core/json_decode.hpp"
#include "execution/ffmpeg_args.hpp"
#include "support/plan_fixture.hpp"

namespace trackweld::execution {
namespace {

using Args = std::vector<std::string>;
using testing::OperationSetup;

const nlohmann::json kCopy = {{"type", "copy"}};
const nlohmann::json kTranscode = {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 256}};
nlohmann::json re_encode(const std::string& reason) {
  return {{"type", "re_encode"}, {"codec", "libx264"}, {"preset", "ultrafast"}, {"crf", 18}, {"reason", reason}};
}

Args build(const OperationSetup& setup) { return build_ffmpeg_args(decode_operation(testing::operation_json(setup))); }

Args head(const std::string& video, const std::string& audio) {
  return {"-y", "-hide_banner", "-loglevel", "warning", "-nostats", "-progress", "pipe:1", "-i", video, "-i", audio};
}
Args concat(std::initializer_list<Args> parts) {
  Args all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Args kTail = {"-map", "1:a:0", "-map", "0:s?", "-map_metadata", "0", "-map_chapters", "0"};
const Args kCopyMap = {"-map", "0:v?"};
const Args kVideoCopy = {"-c:v", "copy"};
const Args kVideoX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p"};
const Args kAudioCopy = {"-c:a", "copy"};
const Args kAudioAac = {"-c:a", "aac", "-b:a", "256k"};
const Args kSubs = {"-c:s", "copy"};

TEST(FfmpegArgs, EveryCombination) {
  // Video 90.25 s, effective 95.5 s: the extension is 5.25 s.
  const Args pad_black = {"-filter_complex", "[0:v]tpad=stop_mode=add:color=black:stop_duration=5.250[outv]", "-map",
                          "[outv]"};
  const Args pad_clone = {"-filter_complex", "[0:v]tpad=stop_mode=clone:stop_duration=5.250[outv]", "-map", "[outv]"};
  const Args cut = {"-t", "95.500"};
  struct Case {
    const char* name;
    std::string mode;
    nlohmann::json video, audio;
    Args after_head;
  };
  const Case cases[] = {
      {"shortest copy/copy", "shortest", kCopy, kCopy, concat({kCopyMap, kTail, kVideoCopy, kAudioCopy, kSubs, cut})},
      {"shortest copy/transcode", "shortest", kCopy, kTranscode,
       concat({kCopyMap, kTail, kVideoCopy, kAudioAac, kSubs, cut})},
      {"longest copy/copy", "longest", kCopy, kCopy, concat({kCopyMap, kTail, kVideoCopy, kAudioCopy, kSubs})},
      {"longest copy/transcode", "longest", kCopy, kTranscode, concat({kCopyMap, kTail, kVideoCopy, kAudioAac, kSubs})},
      {"longest black/copy", "longest", re_encode("black_frame"), kCopy,
       concat({pad_black, kTail, kVideoX264, kAudioCopy, kSubs})},
      {"longest freeze/transcode", "longest", re_encode("freeze_frame"), kTranscode,
       concat({pad_clone, kTail, kVideoX264, kAudioAac, kSubs})},
      {"longest other reason clones", "longest", re_encode("something"), kCopy,
       concat({pad_clone, kTail, kVideoX264, kAudioCopy, kSubs})},
      {"shortest re_encode (format allows it)", "shortest", re_encode("black_frame"), kTranscode,
       concat({pad_black, kTail, kVideoX264, kAudioAac, kSubs, cut})},
      {"mode in other letter case is not shortest", "Shortest", kCopy, kCopy,
       concat({kCopyMap, kTail, kVideoCopy, kAudioCopy, kSubs})},
  };
  for (const auto& c : cases) {
    OperationSetup setup;
    setup.duration_mode = c.mode;
    setup.video_duration_sec = 90.25;
    setup.effective_duration_sec = 95.5;
    setup.video_action = c.video;
    setup.audio_action = c.audio;
    Args expected = concat({head(setup.video_path, setup.audio_path), c.after_head, {setup.output_path}});
    EXPECT_EQ(build(setup), expected) << c.name;
  }
}

// Other containers and the stream plan: "-f" where the extension would not pick the muxer, exactly the subtitle
// streams the plan keeps with their codecs, attachments and data streams when kept, and the new audio codecs.
TEST(FfmpegArgs, ContainersStreamPlansAndAudioCodecs) {
  const nlohmann::json opus = {{"type", "transcode"}, {"codec", "opus"}, {"bitrateKbps", 128}};
  const nlohmann::json flac = {{"type", "transcode"}, {"codec", "flac"}};
  const nlohmann::json flac_with_rate = {{"type", "transcode"}, {"codec", "flac"}, {"bitrateKbps", 256}};
  const Args map_head = {"-map", "0:v?", "-map", "1:a:0"};
  const Args metadata = {"-map_metadata", "0", "-map_chapters", "0"};
  const Args cut = {"-t", "1.000"};
  auto sub = [](int index, const char* action, const char* codec = nullptr) {
    nlohmann::json entry = {{"index", index}, {"action", action}};
    if (codec) entry["codec"] = codec;
    return entry;
  };
  struct Case {
    const char* name;
    std::string output;
    nlohmann::json audio;
    nlohmann::json stream_plan;  // null: none
    Args after_head;
  };
  const Case cases[] = {
      {"mp4 without a plan keeps today's list", "/o/r.mp4", kCopy, nullptr,
       concat({kCopyMap, kTail, kVideoCopy, kAudioCopy, kSubs, cut})},
      {"mov without a plan keeps today's list", "/o/r.mov", kTranscode, nullptr,
       concat({kCopyMap, kTail, kVideoCopy, kAudioAac, kSubs, cut})},
      {"m4v is written by the mp4 muxer", "/o/r.m4v", kCopy, nullptr,
       concat({kCopyMap, kTail, kVideoCopy, kAudioCopy, kSubs, cut, {"-f", "mp4"}})},
      {"mkv without a plan keeps the fonts", "/o/r.mkv", kCopy, nullptr,
       concat({kCopyMap,
               {"-map", "1:a:0", "-map", "0:s?", "-map", "0:t?"},
               metadata,
               kVideoCopy,
               kAudioCopy,
               kSubs,
               cut,
               {"-f", "matroska"}})},
      {"mkv keeps every subtitle and the fonts",
       "/o/r.mkv",
       kCopy,
       {{"subtitles", {sub(0, "copy"), sub(1, "copy")}}, {"attachments", "copy"}},
       concat({map_head,
               {"-map", "0:s:0", "-map", "0:s:1", "-map", "0:t?"},
               metadata,
               kVideoCopy,
               kAudioCopy,
               {"-c:s:0", "copy", "-c:s:1", "copy"},
               cut,
               {"-f", "matroska"}})},
      {"mkv to mp4: text converted, bitmap and fonts dropped",
       "/o/r.mp4",
       kTranscode,
       {{"subtitles", {sub(0, "convert", "mov_text"), sub(1, "drop"), sub(2, "convert", "mov_text")}},
        {"attachments", "drop"},
        {"dataStreams", "drop"}},
       concat({map_head,
               {"-map", "0:s:0", "-map", "0:s:2"},
               metadata,
               kVideoCopy,
               kAudioAac,
               {"-c:s:0", "mov_text", "-c:s:1", "mov_text"},
               cut})},
      {"mp4 to mkv: mov_text becomes SRT",
       "/o/r.mkv",
       flac,
       {{"subtitles", {sub(0, "convert", "srt")}}, {"attachments", "copy"}},
       concat({map_head,
               {"-map", "0:s:0", "-map", "0:t?"},
               metadata,
               kVideoCopy,
               {"-c:a", "flac", "-c:s:0", "srt"},
               cut,
               {"-f", "matroska"}})},
      {"webm with Opus and WebVTT",
       "/o/r.webm",
       opus,
       {{"subtitles", {sub(0, "drop"), sub(1, "convert", "webvtt")}}, {"attachments", "drop"}},
       concat({map_head,
               {"-map", "0:s:1"},
               metadata,
               kVideoCopy,
               {"-c:a", "libopus", "-b:a", "128k"},
               {"-c:s:0", "webvtt"},
               cut,
               {"-f", "webm"}})},
      {"ts keeps data streams, no subtitles",
       "/o/r.ts",
       flac_with_rate,
       {{"subtitles", nlohmann::json::array()}, {"attachments", "drop"}, {"dataStreams", "copy"}},
       concat({map_head,
               {"-map", "0:d?"},
               metadata,
               kVideoCopy,
               {"-c:a", "flac", "-c:d", "copy"},
               cut,
               {"-f", "mpegts"}})},
      {"m2ts is a transport stream of 192-byte packets", "/o/r.m2ts", kCopy, nullptr,
       concat({kCopyMap, kTail, kVideoCopy, kAudioCopy, kSubs, cut, {"-f", "mpegts", "-mpegts_m2ts_mode", "1"}})},
      {"mts too", "/o/r.mts", kCopy, nullptr,
       concat({kCopyMap, kTail, kVideoCopy, kAudioCopy, kSubs, cut, {"-f", "mpegts", "-mpegts_m2ts_mode", "1"}})},
  };
  for (const auto& c : cases) {
    OperationSetup setup;
    setup.output_path = c.output;
    setup.audio_action = c.audio;
    nlohmann::json op = testing::operation_json(setup);
    if (!c.stream_plan.is_null()) op["streamPlan"] = c.stream_plan;
    Args expected = concat({head(setup.video_path, setup.audio_path), c.after_head, {setup.output_path}});
    EXPECT_EQ(build_ffmpeg_args(decode_operation(op)), expected) << c.name;
    // The runner's form writes its temporary file instead: the same list but for the last entry.
    expected.back() = "/media/out/.written-to.trackweld-0123abcd.ext";
    EXPECT_EQ(build_ffmpeg_args(decode_operation(op), expected.back()), expected) << c.name;
  }
}

TEST(FfmpegArgs, ShortestKeepsItsFlagOnlyWithoutAKnownLength) {
  OperationSetup setup;
  setup.effective_duration_sec = 0.0;
  Args args = build(setup);
  // 11 head, 2 video map, 8 tail, 3 x 2 codecs, "-shortest", output.
  ASSERT_EQ(args.size(), 29u);
  EXPECT_EQ(args[27], "-shortest");
}

TEST(FfmpegArgs, ExtensionLength) {
  struct Case {
    std::optional<double> video_sec;
    double effective_sec;
    const char* filter;
  };
  const Case cases[] = {
      {10.0, 8.0, "[0:v]tpad=stop_mode=clone:stop_duration=0.000[outv]"},  // video already longer
      {std::nullopt, 12.5, "[0:v]tpad=stop_mode=clone:stop_duration=12.500[outv]"},  // no probe: whole length
      {60.0, 62.3456, "[0:v]tpad=stop_mode=clone:stop_duration=2.346[outv]"},
  };
  for (const auto& c : cases) {
    OperationSetup setup;
    setup.duration_mode = "longest";
    setup.video_duration_sec = c.video_sec;
    setup.effective_duration_sec = c.effective_sec;
    setup.video_action = re_encode("freeze_frame");
    Args args = build(setup);
    EXPECT_EQ(args[12], c.filter);
  }
  // A length that is not a number cannot come through JSON, but must not reach ffmpeg as "nan".
  OperationSetup setup;
  setup.video_action = re_encode("freeze_frame");
  ReplacementOperation op = decode_operation(testing::operation_json(setup));
  std::get<VideoReEncode>(op.video_action).pad_sec = std::nan("");
  EXPECT_EQ(build_ffmpeg_args(op)[12], "[0:v]tpad=stop_mode=clone:stop_duration=0.000[outv]");
}

// The planner now writes its decisions into the operation; a plan saved before that carries only the
// reason and the lengths. Both spell the same command.
TEST(FfmpegArgs, OlderAndNewerOperationsGiveTheSameArgs) {
  struct Case {
    const char* name;
    std::string mode;
    std::optional<double> video_sec;
    double effective_sec;
    nlohmann::json older_video;  // as saved before the decisions were written
    nlohmann::json video;        // the same decisions, written by the planner
    nlohmann::json cut_at;       // "cutAtSec"
  };
  auto written = [](const char* pad_mode, double pad_sec) {
    return nlohmann::json{{"type", "re_encode"}, {"codec", "libx264"},  {"preset", "ultrafast"},
                          {"crf", 18},           {"padMode", pad_mode}, {"padSec", pad_sec}};
  };
  const Case cases[] = {
      {"shortest cut", "shortest", 90.25, 95.5, kCopy, kCopy, 95.5},
      {"shortest, length unknown", "shortest", 90.25, 0.0, kCopy, kCopy, nullptr},
      {"longest copy", "longest", 90.25, 95.5, kCopy, kCopy, nullptr},
      {"longest black", "longest", 90.25, 95.5, re_encode("black_frame"), written("black", 5.25), nullptr},
      {"longest freeze", "longest", 60.0, 62.3456, re_encode("freeze_frame"), written("clone", 62.3456 - 60.0),
       nullptr},
      {"longest freeze, no probe", "longest", std::nullopt, 12.5, re_encode("freeze_frame"), written("clone", 12.5),
       nullptr},
  };
  for (const auto& c : cases) {
    OperationSetup setup;
    setup.duration_mode = c.mode;
    setup.video_duration_sec = c.video_sec;
    setup.effective_duration_sec = c.effective_sec;
    setup.video_action = c.older_video;
    nlohmann::json older = testing::operation_json(setup);
    nlohmann::json newer = older;
    newer["videoAction"] = c.video;
    newer["cutAtSec"] = c.cut_at;
    newer.erase("longestExtensionMode");
    newer.erase("keepNonAudioStreams");
    EXPECT_EQ(build_ffmpeg_args(decode_operation(older)), build_ffmpeg_args(decode_operation(newer))) << c.name;
  }
  // What the planner wrote is spelled as written, not worked out again from the lengths.
  OperationSetup setup;
  setup.video_duration_sec = 90.25;
  setup.effective_duration_sec = 95.5;
  nlohmann::json newer = testing::operation_json(setup);
  newer["videoAction"] = written("black", 3.0);
  newer["cutAtSec"] = 40.0;
  Args args = build_ffmpeg_args(decode_operation(newer));
  EXPECT_EQ(args[12], "[0:v]tpad=stop_mode=add:color=black:stop_duration=3.000[outv]");
  EXPECT_EQ(Args(args.end() - 3, args.end() - 1), (Args{"-t", "40.000"}));
}

TEST(FfmpegArgs, PathsTravelAsSingleUnchangedEntries) {
  OperationSetup setup;
  setup.video_path = "/tmp/My \"clip\" it's.mp4";
  setup.audio_path = "/tmp/Звук — ру/мікс ü.wav";
  setup.output_path = "/tmp/out dir/$(rm -rf x); `y`.mov";
  Args args = build(setup);
  EXPECT_EQ(args[8], setup.video_path);
  EXPECT_EQ(args[10], setup.audio_path);
  EXPECT_EQ(args.back(), setup.output_path);
}

TEST(FfmpegArgs, WorkedExampleAndLogText) {
  OperationSetup setup;
  setup.duration_mode = "longest";
  setup.video_duration_sec = 90.25;
  setup.effective_duration_sec = 95.5;
  setup.video_action = re_encode("black_frame");
  setup.output_path = "/o/OUTPUT.mp4";
  Args args = build(setup);
  std::string line;
  for (std::size_t i = 11; i < args.size(); ++i) line += (i > 11 ? " " : "") + args[i];
  EXPECT_EQ(line,
            "-filter_complex [0:v]tpad=stop_mode=add:color=black:stop_duration=5.250[outv] -map [outv] -map 1:a:0 "
            "-map 0:s? -map_metadata 0 -map_chapters 0 -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p "
            "-c:a copy -c:s copy /o/OUTPUT.mp4");
  EXPECT_EQ(args_log_text({"-y", "a \"b\"", "c"}), R"(["-y", "a \"b\"", "c"])");
}

// A dubbing delivery, exactly: every layout of new tracks and kept originals, with each sign of offset on the
// first track as a copy and as a transcode, into every container. The first track is "rus" (default), the second
// "eng"; the originals are the source's streams 1 (copied) and 0 (transcoded), in that order.
TEST(FfmpegArgs, AudioTracksEveryLayoutOffsetAndContainer) {
  const std::string video = "/in/ep01.mov", ru = "/in/ep01_ru.wav", en = "/in/ep01 - en.m4a";
  const nlohmann::json aac = kTranscode;
  const nlohmann::json flac = {{"type", "transcode"}, {"codec", "flac"}};
  struct Offset {
    const char* name;
    nlohmann::json action;
    int offset_ms;
    Args before_input;
    Args codec;
  };
  const Offset offsets[] = {
      {"no offset, copy", kCopy, 0, {}, {"-c:a:0", "copy"}},
      {"no offset, transcode", aac, 0, {}, {"-c:a:0", "aac", "-b:a:0", "256k"}},
      {"later, copy", kCopy, 500, {"-itsoffset", "0.500"}, {"-c:a:0", "copy"}},
      {"later, transcode", aac, 60000, {"-itsoffset", "60.000"}, {"-c:a:0", "aac", "-b:a:0", "256k"}},
      {"earlier, copy (an edit list)", kCopy, -1250, {"-itsoffset", "-1.250"}, {"-c:a:0", "copy"}},
      {"earlier, transcode (a seek)", flac, -7, {"-ss", "0.007"}, {"-c:a:0", "flac"}},
  };
  struct Layout {
    const char* name;
    std::vector<testing::TrackSetup> more_tracks;
    std::vector<testing::OriginalSetup> originals;
    Args more_inputs, maps, more_codecs;
    Args tags;  // as Matroska takes them: MP4 and MOV name a track by its handler ("handler_name=")
  };
  const nlohmann::json opus = {{"type", "transcode"}, {"codec", "opus"}, {"bitrateKbps", 96}};
  const Layout layouts[] = {
      {"one track",
       {},
       {},
       {},
       {"-map", "1:a:0"},
       {},
       {"-metadata:s:a:0", "language=rus", "-metadata:s:a:0", "title=Russian", "-disposition:a:0", "default"}},
      {"two tracks",
       {{en, "eng", "English", 0, false}},
       {},
       {"-i", en},
       {"-map", "1:a:0", "-map", "2:a:0"},
       {"-c:a:1", "copy"},
       {"-metadata:s:a:0", "language=rus", "-metadata:s:a:0", "title=Russian", "-metadata:s:a:1", "language=eng",
        "-metadata:s:a:1", "title=English", "-disposition:a:0", "default", "-disposition:a:1", "0"}},
      {"two tracks and the originals",
       {{en, "und", std::nullopt, 0, false}},
       {{1, kCopy}, {0, opus}},
       {"-i", en},
       {"-map", "1:a:0", "-map", "2:a:0", "-map", "0:a:1", "-map", "0:a:0"},
       {"-c:a:1", "copy", "-c:a:2", "copy", "-c:a:3", "libopus", "-b:a:3", "96k"},
       {"-metadata:s:a:0", "language=rus", "-metadata:s:a:0", "title=Russian", "-metadata:s:a:1", "language=und",
        "-disposition:a:0", "default", "-disposition:a:1", "0", "-disposition:a:2", "0", "-disposition:a:3", "0"}},
  };
  struct Output {
    const char* path;
    bool titles_as_handler_name;
    Args stream_maps, format;
  };
  const Output outputs[] = {
      {"/out/ep01.mp4", true, {"-map", "0:s?"}, {}},
      {"/out/ep01.m4v", true, {"-map", "0:s?"}, {"-f", "mp4"}},
      {"/out/ep01.mov", true, {"-map", "0:s?"}, {}},
      {"/out/ep01.mkv", false, {"-map", "0:s?", "-map", "0:t?"}, {"-f", "matroska"}},
      {"/out/ep01.webm", false, {"-map", "0:s?"}, {"-f", "webm"}},
      {"/out/ep01.ts", false, {"-map", "0:s?"}, {"-f", "mpegts"}},
      {"/out/ep01.m2ts", false, {"-map", "0:s?"}, {"-f", "mpegts", "-mpegts_m2ts_mode", "1"}},
  };
  for (const auto& output : outputs) {
    for (const auto& layout : layouts) {
      for (const auto& offset : offsets) {
        OperationSetup setup;
        setup.video_path = video;
        setup.output_path = output.path;
        nlohmann::json op = testing::operation_json(setup);
        std::vector<testing::TrackSetup> tracks = {{ru, "rus", "Russian", offset.offset_ms, true, offset.action}};
        tracks.insert(tracks.end(), layout.more_tracks.begin(), layout.more_tracks.end());
        testing::add_audio_tracks(op, tracks, layout.originals);
        Args tags = layout.tags;
        for (auto& tag : tags) {
          if (output.titles_as_handler_name && tag.starts_with("title=")) tag = "handler_name=" + tag.substr(6);
        }
        Args expected =
            concat({{"-y", "-hide_banner", "-loglevel", "warning", "-nostats", "-progress", "pipe:1", "-i", video},
                    offset.before_input,
                    {"-i", ru},
                    layout.more_inputs,
                    kCopyMap,
                    layout.maps,
                    output.stream_maps,
                    {"-map_metadata", "0", "-map_chapters", "0"},
                    kVideoCopy,
                    offset.codec,
                    layout.more_codecs,
                    kSubs,
                    tags,
                    {"-t", "1.000"},
                    output.format,
                    {output.path}});
        EXPECT_EQ(build_ffmpeg_args(decode_operation(op)), expected)
            << output.path << " / " << layout.name << " / " << offset.name;
      }
    }
  }
}

// A track with a speed, exactly: conformed by its output stream's filter (the pitch kept, or following the speed
// through an exact pair of rates), its offset placed after the conform, nothing before its input.
TEST(FfmpegArgs, SpeedConformEachModeAndOffset) {
  const std::string video = "/in/ep01.mkv", ru = "/in/ep01_ru.flac";
  struct Row {
    const char* name;
    std::uint32_t numerator, denominator;
    SpeedConform mode;
    int offset_ms;
    std::uint32_t sample_rate;  // 0: not measured (48 kHz assumed)
    std::string filter;
  };
  const Row rows[] = {
      {"25 → 23.976, pitch kept", 1001, 960, SpeedConform::KeepPitch, 0, 48000,
       "rubberband=tempo=0.959040959041,asetpts=N/SR/TB"},
      {"25 → 23.976, pitch follows, later", 1001, 960, SpeedConform::PitchFollowsSpeed, 700, 48000,
       "aresample=48048,asetrate=46080,aresample=48000,asetpts=N/SR/TB,adelay=delays=700:all=1"},
      {"23.976 → 24 at 44.1 kHz, pitch follows, earlier", 1000, 1001, SpeedConform::PitchFollowsSpeed, -250, 44100,
       "aresample=44000,asetrate=44044,aresample=44100,asetpts=N/SR/TB,atrim=start=0.250,asetpts=PTS-STARTPTS"},
      {"a measured drift, rate unknown, pitch kept, earlier", 25003, 25000, SpeedConform::KeepPitch, -1, 0,
       "rubberband=tempo=0.999880014398,asetpts=N/SR/TB,atrim=start=0.001,asetpts=PTS-STARTPTS"},
      {"a measured drift, pitch follows", 25003, 25000, SpeedConform::PitchFollowsSpeed, 0, 0,
       "aresample=50006,asetrate=50000,aresample=48000,asetpts=N/SR/TB"},
  };
  for (const auto& row : rows) {
    OperationSetup setup;
    setup.video_path = video;
    setup.output_path = "/out/ep01.mkv";
    nlohmann::json op = testing::operation_json(setup);
    testing::add_audio_tracks(op, {{ru, "rus", "Russian", row.offset_ms, true, kTranscode}}, {});
    op["audioTracks"][0]["speed"] = {{"numerator", row.numerator}, {"denominator", row.denominator}};
    op["audioTracks"][0]["audio"]["probe"]["sampleRate"] = row.sample_rate;
    ReplacementOperation decoded = decode_operation(op);
    decoded.speed_conform = row.mode;
    Args expected = concat(
        {{"-y", "-hide_banner", "-loglevel", "warning", "-nostats", "-progress", "pipe:1", "-i", video, "-i", ru},
         kCopyMap,
         {"-map", "1:a:0", "-map", "0:s?", "-map", "0:t?", "-map_metadata", "0", "-map_chapters", "0"},
         {"-filter:a:0", row.filter},
         kVideoCopy,
         {"-c:a:0", "aac", "-b:a:0", "256k"},
         kSubs,
         {"-metadata:s:a:0", "language=rus", "-metadata:s:a:0", "title=Russian", "-disposition:a:0", "default", "-t",
          "1.000", "-f", "matroska", "/out/ep01.mkv"}});
    EXPECT_EQ(build_ffmpeg_args(decoded), expected) << row.name;
  }
}

// The plan's speed fields: a speed on a copy, out of its bounds or malformed is refused; 1/1 is no speed; the
// plan's conform mode reaches every operation, and a plan without one keeps the pitch.
TEST(FfmpegArgs, SpeedFieldsDecoded) {
  OperationSetup setup;
  nlohmann::json op = testing::operation_json(setup);
  testing::add_audio_tracks(op, {{"/in/a.flac", "und", std::nullopt, 0, true, kTranscode}}, {});
  auto with_speed = [&](nlohmann::json speed, nlohmann::json action) {
    nlohmann::json changed = op;
    changed["audioTracks"][0]["speed"] = std::move(speed);
    changed["audioTracks"][0]["audioAction"] = std::move(action);
    return changed;
  };
  EXPECT_FALSE(decode_operation(with_speed({{"numerator", 7}, {"denominator", 7}}, kCopy)).audio_tracks[0].speed);
  const auto speed =
      decode_operation(with_speed({{"numerator", 1001}, {"denominator", 960}}, kTranscode)).audio_tracks[0].speed;
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->numerator, 1001u);
  for (const auto& [speed_json, action] : std::vector<std::pair<nlohmann::json, nlohmann::json>>{
           {{{"numerator", 1001}, {"denominator", 960}}, kCopy},
           {{{"numerator", 5}, {"denominator", 1}}, kTranscode},
           {{{"numerator", 0}, {"denominator", 1}}, kTranscode},
           {{{"numerator", 2000000}, {"denominator", 1999999}}, kTranscode},
           {{{"numerator", 1.5}, {"denominator", 1}}, kTranscode},
           {"1001/960", kTranscode},
       }) {
    EXPECT_THROW(decode_operation(with_speed(speed_json, action)), decode::DecodeError) << speed_json.dump();
  }
  nlohmann::json plan = testing::plan_json("p1", {setup, setup});
  EXPECT_EQ(decode_execution_plan(plan).operations[1].speed_conform, SpeedConform::KeepPitch);
  plan["speedConform"] = "pitchFollowsSpeed";
  EXPECT_EQ(decode_execution_plan(plan).operations[1].speed_conform, SpeedConform::PitchFollowsSpeed);
  plan["speedConform"] = "faster";
  EXPECT_THROW(decode_execution_plan(plan), decode::DecodeError);
}

// A normalised track's gain is the last filter of its chain: alone, or after the conform of a track with a speed;
// a copy cannot take one, and a gain outside the declared range is refused.
TEST(FfmpegArgs, GainJoinsTheTracksFilterChain) {
  OperationSetup setup;
  nlohmann::json op = testing::operation_json(setup);
  testing::add_audio_tracks(op,
                            {{"/in/a.flac", "rus", std::nullopt, 0, true, kTranscode},
                             {"/in/b.flac", "eng", std::nullopt, 0, false, kTranscode}},
                            {});
  op["audioTracks"][0]["gainDb"] = -7.254;
  op["audioTracks"][1]["gainDb"] = 3.5;
  op["audioTracks"][1]["speed"] = {{"numerator", 1001}, {"denominator", 960}};
  const Args args = build_ffmpeg_args(decode_operation(op));
  auto filter_of = [&](const std::string& flag) {
    const auto at = std::find(args.begin(), args.end(), flag);
    return at == args.end() || at + 1 == args.end() ? std::string("(none)") : *(at + 1);
  };
  EXPECT_EQ(filter_of("-filter:a:0"), "volume=-7.25dB");
  EXPECT_EQ(filter_of("-filter:a:1"), "rubberband=tempo=0.959040959041,asetpts=N/SR/TB,volume=3.50dB");

  nlohmann::json zero = op;
  zero["audioTracks"][0]["gainDb"] = 0;
  zero["audioTracks"][1].erase("gainDb");
  zero["audioTracks"][1].erase("speed");
  const Args plain = build_ffmpeg_args(decode_operation(zero));
  EXPECT_EQ(std::find(plain.begin(), plain.end(), "-filter:a:0"), plain.end());

  for (const auto& [gain, action] : std::vector<std::pair<nlohmann::json, nlohmann::json>>{{-3.0, kCopy},
                                                                                           {61.0, kTranscode},
                                                                                           {"-3dB", kTranscode}}) {
    nlohmann::json bad = op;
    bad["audioTracks"][0]["gainDb"] = gain;
    bad["audioTracks"][0]["audioAction"] = action;
    EXPECT_THROW(decode_operation(bad), decode::DecodeError) << gain.dump();
  }
}

// Joined stems are a complex graph of their own inputs, their chain composed in order (join, conform, offset) and its
// label mapped; a later track's input is numbered after every stem; a track with a channel operation on one file
// takes the chain as its stream's filter, the offset after it, with no input offset; dispositions carry the flags.
TEST(FfmpegArgs, ChannelChainsAndTheirInputs) {
  const std::string video = "/in/ep01.mkv";
  OperationSetup setup;
  setup.video_path = video;
  setup.output_path = "/out/ep01.mkv";
  nlohmann::json op = testing::operation_json(setup);
  testing::add_audio_tracks(op,
                            {{"/in/ru_L.wav", "rus", "Russian", 700, true, kTranscode},
                             {"/in/en.wav", "eng", "English", -250, false, kTranscode}},
                            {});
  nlohmann::json stems = nlohmann::json::array();
  for (auto name : {"L", "R", "C", "LFE", "Ls", "Rs"}) {
    nlohmann::json stem = op["audioTracks"][0]["audio"];
    stem["path"] = std::string("/in/ru_") + name + ".wav";
    stems.push_back(stem);
  }
  op["audioTracks"][0]["channels"] = {{"operation", "downmix"},
                                      {"layout", "stereo"},
                                      {"from", "5.1"},
                                      {"stems", stems}};
  op["audioTracks"][0]["speed"] = {{"numerator", 1001}, {"denominator", 960}};
  op["audioTracks"][0]["audio"]["probe"]["sampleRate"] = 48000;
  op["audioTracks"][1]["channels"] = {{"operation", "pick"}, {"layout", "stereo"}, {"pick", "6,7"}};
  op["audioTracks"][1]["commentary"] = true;
  op["audioTracks"][1]["audioDescription"] = true;
  const Args args = build_ffmpeg_args(decode_operation(op));
  Args inputs;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-i" || args[i] == "-itsoffset" || args[i] == "-ss")
      inputs.insert(inputs.end(), {args[i], args[i + 1]});
  }
  EXPECT_EQ(inputs, (Args{"-i", video, "-i", "/in/ru_L.wav", "-i", "/in/ru_R.wav", "-i", "/in/ru_C.wav", "-i",
                          "/in/ru_LFE.wav", "-i", "/in/ru_Ls.wav", "-i", "/in/ru_Rs.wav", "-i", "/in/en.wav"}));
  auto after = [&args](const std::string& key) {
    auto at = std::find(args.begin(), args.end(), key);
    return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
  };
  EXPECT_EQ(
      after("-filter_complex"),
      "[1:a][2:a][3:a][4:a][5:a][6:a]join=inputs=6:channel_layout=5.1:map=0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-BL|5.0-BR,"
      "pan=stereo|c0<c0+0.707107*c2+0.707107*c4|c1<c1+0.707107*c2+0.707107*c5,"
      "rubberband=tempo=0.959040959041,asetpts=N/SR/TB,adelay=delays=700:all=1[a0]");
  Args maps;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-map") maps.push_back(args[i + 1]);
  }
  EXPECT_EQ(maps, (Args{"0:v?", "[a0]", "7:a:0", "0:s?", "0:t?"}));
  EXPECT_EQ(after("-filter:a:1"), "channelmap=map=6|7:channel_layout=stereo,atrim=start=0.250,asetpts=PTS-STARTPTS");
  EXPECT_EQ(after("-disposition:a:0"), "default");
  EXPECT_EQ(after("-disposition:a:1"), "visual_impaired+comment");

  // A free pick: any of the file's channels, as many as the layout has (5.1 out of an 8-channel file).
  op["audioTracks"][1]["channels"] = {{"operation", "pick"}, {"layout", "5.1"}, {"pick", "7,1,2,3,4,5"}};
  const auto picked = build_ffmpeg_args(decode_operation(op));
  const auto at = std::find(picked.begin(), picked.end(), "-filter:a:1");
  ASSERT_NE(at, picked.end());
  EXPECT_EQ(*(at + 1), "channelmap=map=7|1|2|3|4|5:channel_layout=5.1,atrim=start=0.250,asetpts=PTS-STARTPTS");
}

// What a "channels" record must agree with, or the plan is refused.
TEST(FfmpegArgs, ChannelFieldsRefused) {
  OperationSetup setup;
  nlohmann::json op = testing::operation_json(setup);
  testing::add_audio_tracks(op, {{"/in/a.wav", "und", std::nullopt, 0, true, kTranscode}}, {});
  nlohmann::json stem = op["audioTracks"][0]["audio"];
  nlohmann::json other = stem;
  other["path"] = "/in/b.wav";
  struct Row {
    const char* name;
    nlohmann::json channels;
    nlohmann::json action;
  };
  const Row rows[] = {
      {"a copy", {{"operation", "dualMono"}, {"layout", "stereo"}}, kCopy},
      {"a downmix to 5.1", {{"operation", "downmix"}, {"layout", "5.1"}, {"from", "7.1"}}, kTranscode},
      {"a downmix from stereo", {{"operation", "downmix"}, {"layout", "stereo"}, {"from", "stereo"}}, kTranscode},
      {"two stems as 5.1",
       {{"operation", "keep"}, {"layout", "5.1"}, {"from", "5.1"}, {"stems", {stem, other}}},
       kTranscode},
      {"stems not led by the track's file",
       {{"operation", "keep"}, {"layout", "stereo"}, {"from", "stereo"}, {"stems", {other, stem}}},
       kTranscode},
      {"a pick of one channel for stereo", {{"operation", "pick"}, {"layout", "stereo"}, {"pick", "6"}}, kTranscode},
      {"a pick of six channels for 7.1",
       {{"operation", "pick"}, {"layout", "7.1"}, {"pick", "0,1,2,3,4,5"}},
       kTranscode},
      {"a pick past the channels", {{"operation", "pick"}, {"layout", "mono"}, {"pick", "64"}}, kTranscode},
      {"a pick that is no list", {{"operation", "pick"}, {"layout", "stereo"}, {"pick", "6,x"}}, kTranscode},
      {"a pick without its operation", {{"operation", "keep"}, {"layout", "stereo"}, {"pick", "0,1"}}, kTranscode},
  };
  for (const auto& row : rows) {
    nlohmann::json changed = op;
    changed["audioTracks"][0]["channels"] = row.channels;
    changed["audioTracks"][0]["audioAction"] = row.action;
    EXPECT_THROW(decode_operation(changed), decode::DecodeError) << row.name;
  }
}

}  // namespace
}  // namespace trackweld::execution
