// Every output container, written by the real ffmpeg with the operation's own argument list from sources made by
// other muxers than ffmpeg's: a Matroska master from mkvmerge (SRT and ASS subtitles with languages and titles,
// chapters, a font attachment, two audio tracks, a variable frame rate from a timestamps file), an MP4 with
// mov_text subtitles, chapters and a timecode, and a VP9 WebM. Each output is checked by the output check and by
// ffprobe for what the plan keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "execution/ffmpeg_args.hpp"
#include "execution/output_check.hpp"
#include "media/probe.hpp"
#include "os/process.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using execution::CheckOutcome;
using execution::CheckProblem;
using Json = nlohmann::json;

constexpr std::chrono::seconds kPatience{120};

std::string run_tool(const fs::path& program, const std::vector<std::string>& args) {
  auto run = os::run_and_capture(program, args, kPatience);
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    throw std::runtime_error(program.string() + " cannot start: " + ec->message());
  }
  auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) {
    throw std::runtime_error(program.string() + " failed: " + captured.stderr_text + captured.stdout_text);
  }
  return captured.stdout_text;
}

struct Packet {
  double pts = 0;
  std::string size;
};

// The picture's packets (presentation time, size), in file order.
std::vector<Packet> picture_packets(const fs::path& file) {
  std::string text = run_tool(testing::system_ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "packet=pts_time,size", "-of", "csv=p=0", file.string()});
  std::vector<Packet> packets;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    // A transport stream's packets carry one more field, left empty.
    Packet packet{0, line.substr(comma + 1, line.find(',', comma + 1) - comma - 1)};
    std::from_chars(line.data(), line.data() + comma, packet.pts);
    packets.push_back(packet);
  }
  return packets;
}

// The output holds the source's picture packets in the same order with the same sizes, and each one's
// presentation time moved by one and the same offset: ffmpeg starts the output where the source's earliest
// stream starts and keeps decoding times from going below zero, which moves the whole picture by under a frame in
// Matroska (a transport stream starts at 1.4 s, an MP4's edit list may start it elsewhere). ffmpeg's MPEG-TS muxer
// puts an access unit delimiter ahead of each H.264 picture that has none, as the format requires (5 or 6 bytes
// more a packet): grown_by is that allowance.
void expect_same_packets(const std::vector<Packet>& output, const std::vector<Packet>& source,
                         std::optional<double> frame_sec, int grown_by = 0) {
  ASSERT_EQ(output.size(), source.size());
  ASSERT_FALSE(source.empty());
  const double offset = output[0].pts - source[0].pts;
  if (frame_sec) {
    EXPECT_GE(offset, 0.0);
    EXPECT_LT(offset, *frame_sec);
  }
  for (std::size_t i = 0; i < source.size(); ++i) {
    const int growth = std::stoi(output[i].size) - std::stoi(source[i].size);
    EXPECT_GE(growth, 0) << "packet " << i;
    EXPECT_LE(growth, grown_by) << "packet " << i;
    EXPECT_NEAR(output[i].pts - source[i].pts, offset, 0.0015) << "packet " << i;
  }
}

std::vector<Json> streams_of(const Json& report, const std::string& type) {
  std::vector<Json> list;
  for (const auto& stream : report["streams"]) {
    if (stream.value("codec_type", "") == type) list.push_back(stream);
  }
  return list;
}

std::string tag(const Json& stream, const std::string& key) {
  if (!stream.contains("tags")) return "";
  for (const auto& [name, value] : stream["tags"].items()) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == key) return value.get<std::string>();
  }
  return "";
}

std::vector<std::string> codecs_of(const std::vector<Json>& streams) {
  std::vector<std::string> codecs;
  for (const auto& stream : streams) codecs.push_back(stream.value("codec_name", ""));
  return codecs;
}

std::vector<CheckProblem> problems_of(const CheckOutcome& outcome) {
  std::vector<CheckProblem> list;
  for (const auto& finding : outcome.findings) list.push_back(finding.problem);
  return list;
}

class Containers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const fs::path& d = dir_->path();
    // A picture of 100 frames with B-frames; mkvmerge gives it gaps of 40 and 80 ms from a timestamps file.
    testing::run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-c:v",
                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "12", "-bf", "2",
                         (d / "picture.h264").string()});
    std::string timestamps = "# timestamp format v2\n0\n";
    for (int frame = 1, ms = 0; frame < 100; ++frame) {
      ms += frame % 3 ? 40 : 80;
      timestamps += std::to_string(ms) + "\n";
    }
    testing::write_file(d / "timestamps.txt", timestamps);
    testing::write_file(d / "english.srt",
                        "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> "
                        "00:00:03,000\nWorld\n");
    testing::write_file(d / "french.ass",
                        "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n[V4+ Styles]\n"
                        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
                        "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
                        "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                        "Style: Default,Test Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,"
                        "1,1,0,2,10,10,10,1\n\n[Events]\n"
                        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                        "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Bonjour\n"
                        "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,Monde\n");
    testing::write_file(d / "chapters.txt",
                        "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Start\nCHAPTER02=00:00:02.000\nCHAPTER02NAME=Middle\n");
    testing::write_file(d / "TestSans.ttf", std::string(2048, '\x5a'));  // only its name and type matter here
    testing::AudioOptions aac, opus;
    aac.duration_sec = 4;
    opus.duration_sec = 4;
    opus.codec = "libopus";
    testing::make_audio(d / "english.m4a", aac);
    testing::make_audio(d / "french.opus", opus);
    run_tool("/usr/bin/mkvmerge", {"-q",
                                   "-o",
                                   (d / "master.mkv").string(),
                                   "--timestamps",
                                   "0:" + (d / "timestamps.txt").string(),
                                   "--language",
                                   "0:jpn",
                                   "--track-name",
                                   "0:Picture",
                                   (d / "picture.h264").string(),
                                   "--language",
                                   "0:eng",
                                   "--track-name",
                                   "0:English",
                                   (d / "english.m4a").string(),
                                   "--language",
                                   "0:fre",
                                   "--track-name",
                                   "0:Commentaire",
                                   (d / "french.opus").string(),
                                   "--language",
                                   "0:eng",
                                   "--track-name",
                                   "0:SRT-eng",
                                   (d / "english.srt").string(),
                                   "--language",
                                   "0:fre",
                                   "--track-name",
                                   "0:ASS-fr",
                                   (d / "french.ass").string(),
                                   "--chapters",
                                   (d / "chapters.txt").string(),
                                   "--attachment-mime-type",
                                   "application/x-truetype-font",
                                   "--attach-file",
                                   (d / "TestSans.ttf").string()});

    testing::VideoOptions rich;
    rich.duration_sec = 4;
    rich.timecode = "01:00:00:00";
    rich.with_subtitles = true;
    rich.chapters = 2;
    testing::make_video(d / "rich.mp4", rich);
    testing::run_ffmpeg({"-v",
                         "error",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=160x120:rate=25:duration=4",
                         "-f",
                         "lavfi",
                         "-i",
                         "sine=duration=4",
                         "-c:v",
                         "libvpx-vp9",
                         "-deadline",
                         "realtime",
                         "-cpu-used",
                         "8",
                         "-b:v",
                         "200k",
                         "-c:a",
                         "libopus",
                         (d / "web.webm").string()});
    testing::AudioOptions voice;
    voice.duration_sec = 3;
    voice.codec = "pcm_s16le";
    testing::make_audio(d / "voice.wav", voice);
    voice.codec = "aac";
    testing::make_audio(d / "voice.m4a", voice);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path media(const std::string& name) { return dir_->path() / name; }

  // An operation as the planner writes it for this container, with the sources' real probe records; "longest"
  // keeps the whole picture, so its packets compare one for one.
  static execution::ReplacementOperation operation(const fs::path& video, const fs::path& audio, const fs::path& output,
                                                   const Json& audio_action, const Json& stream_plan) {
    auto video_probe = media::parse_video_probe(testing::probe_report(video));
    auto audio_probe = media::parse_audio_probe(testing::probe_report(audio));
    testing::OperationSetup setup;
    setup.video_path = video.string();
    setup.audio_path = audio.string();
    setup.output_path = output.string();
    setup.duration_mode = "longest";
    setup.effective_duration_sec = std::max(video_probe->duration_sec, audio_probe->duration_sec);
    setup.audio_action = audio_action;
    Json op = testing::operation_json(setup);
    op["source"]["video"]["probe"] = media::to_json(*video_probe);
    op["source"]["audio"]["probe"] = media::to_json(*audio_probe);
    if (!stream_plan.is_null()) op["streamPlan"] = stream_plan;
    return execution::decode_operation(op);
  }

  static testing::TempDir* dir_;
  testing::TempDir out;
};
testing::TempDir* Containers::dir_ = nullptr;

const Json kCopy = {{"type", "copy"}};
Json subtitle(int index, const char* action, const char* codec = nullptr) {
  Json entry = {{"index", index}, {"action", action}};
  if (codec) entry["codec"] = codec;
  return entry;
}

TEST_F(Containers, TheMasterSurvivesInMatroskaAndSwitchesToEveryOtherContainer) {
  const Json keep_all = {{"subtitles", {subtitle(0, "copy"), subtitle(1, "copy")}}, {"attachments", "copy"}};
  const Json to_mov_text = {{"subtitles", {subtitle(0, "convert", "mov_text"), subtitle(1, "convert", "mov_text")}},
                            {"attachments", "drop"}};
  const Json srt_only = {{"subtitles", {subtitle(0, "convert", "mov_text"), subtitle(1, "drop")}},
                         {"attachments", "drop"}};
  const Json nothing = {{"subtitles", {subtitle(0, "drop"), subtitle(1, "drop")}}, {"attachments", "drop"}};
  const Json aac = {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 128}};
  const Json flac = {{"type", "transcode"}, {"codec", "flac"}};
  struct Case {
    std::string output;
    Json audio_action;
    Json stream_plan;
    std::string audio_codec;
    std::vector<std::string> subtitle_codecs;
    std::vector<std::string> subtitle_languages;
    std::size_t attachments;
    std::size_t chapters;
  };
  const std::vector<Case> cases = {
      {"copy.mkv", kCopy, keep_all, "aac", {"subrip", "ass"}, {"eng", "fre"}, 1, 2},
      {"flac.mkv", flac, keep_all, "flac", {"subrip", "ass"}, {"eng", "fre"}, 1, 2},
      {"switch.mp4", kCopy, to_mov_text, "aac", {"mov_text", "mov_text"}, {"eng", "fre"}, 0, 2},
      {"switch.m4v", aac, to_mov_text, "aac", {"mov_text", "mov_text"}, {"eng", "fre"}, 0, 2},
      {"one kept.mov", kCopy, srt_only, "aac", {"mov_text"}, {"eng"}, 0, 2},
      {"broadcast.ts", kCopy, nothing, "aac", {}, {}, 0, 0},
      {"disc.m2ts", kCopy, nothing, "aac", {}, {}, 0, 0},
  };
  const std::vector<Packet> source_packets = picture_packets(media("master.mkv"));
  // The timestamps file's gaps of 40 and 80 ms are in the source as written.
  ASSERT_EQ(source_packets.size(), 100u);
  std::vector<double> times;
  for (const auto& packet : source_packets) times.push_back(packet.pts);
  std::sort(times.begin(), times.end());
  std::set<long> gaps_ms;
  for (std::size_t i = 1; i < times.size(); ++i) gaps_ms.insert(std::lround((times[i] - times[i - 1]) * 1000));
  EXPECT_EQ(gaps_ms, (std::set<long>{40, 80}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const fs::path output = out / c.output;
    auto op = operation(media("master.mkv"), media("voice.m4a"), output, c.audio_action, c.stream_plan);
    testing::run_ffmpeg(execution::build_ffmpeg_args(op));

    CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
    EXPECT_EQ(outcome.status, CheckOutcome::Status::Passed) << execution::check_failure_text(outcome);

    Json report = testing::probe_report(output);
    auto pictures = streams_of(report, "video");
    ASSERT_EQ(pictures.size(), 1u);
    const bool transport = output.extension() == ".ts" || output.extension() == ".m2ts";
    if (!transport) {
      EXPECT_EQ(tag(pictures[0], "language"), "jpn");  // a transport stream names no picture language
    }
    auto audios = streams_of(report, "audio");
    ASSERT_EQ(audios.size(), 1u) << "only the new audio";
    EXPECT_EQ(audios[0].value("codec_name", ""), c.audio_codec);
    auto subtitles = streams_of(report, "subtitle");
    EXPECT_EQ(codecs_of(subtitles), c.subtitle_codecs);
    for (std::size_t i = 0; i < subtitles.size() && i < c.subtitle_languages.size(); ++i) {
      EXPECT_EQ(tag(subtitles[i], "language"), c.subtitle_languages[i]);
    }
    auto attachments = streams_of(report, "attachment");
    ASSERT_EQ(attachments.size(), c.attachments);
    if (c.attachments > 0) {
      EXPECT_EQ(tag(attachments[0], "filename"), "TestSans.ttf");
      EXPECT_EQ(tag(attachments[0], "mimetype"), "application/x-truetype-font");
    }
    EXPECT_EQ(report["chapters"].size(), c.chapters);
    if (output.extension() == ".mkv") {
      // Matroska keeps the titles.
      EXPECT_EQ(tag(pictures[0], "title"), "Picture");
      EXPECT_EQ(tag(subtitles[0], "title"), "SRT-eng");
      EXPECT_EQ(tag(subtitles[1], "title"), "ASS-fr");
    }
    // The picture's packets with their variable timestamps, one for one, in every container.
    const bool matroska = output.extension() == ".mkv";
    expect_same_packets(picture_packets(output), source_packets, matroska ? std::optional<double>(0.04) : std::nullopt,
                        transport ? 6 : 0);
  }
  EXPECT_EQ(testing::stream_packets_hash(out / "copy.mkv", "0:v:0"),
            testing::stream_packets_hash(media("master.mkv"), "0:v:0"));
  // M2TS: packets of 192 bytes, the 4-byte arrival time ahead of each transport packet's sync byte.
  const std::string m2ts = testing::read_file(out / "disc.m2ts");
  ASSERT_GT(m2ts.size(), 192u * 2);
  EXPECT_EQ(m2ts.size() % 192, 0u);
  EXPECT_EQ(m2ts[4], '\x47');
  EXPECT_EQ(m2ts[196], '\x47');
}

TEST_F(Containers, AnMp4WithTimecodeGoesToMatroskaAndToATransportStream) {
  const Json to_srt = {{"subtitles", {subtitle(0, "convert", "srt")}}, {"attachments", "copy"}};
  const Json dropped = {{"subtitles", {subtitle(0, "drop")}}, {"attachments", "drop"}};
  const Json kept = {{"subtitles", {subtitle(0, "copy")}}, {"attachments", "drop"}};
  // Matroska keeps the timecode as a TIMECODE tag on the picture's track, MP4 in a tmcd track; a transport stream
  // has no place for it nor for chapters, and the check expects neither there. The check's facts name the value
  // wherever the output holds one: the delivery report writes it on its time axis.
  struct Case {
    std::string output;
    Json stream_plan;
    std::vector<std::string> subtitle_codecs;
    bool timecode;
    std::size_t chapters;
  };
  const std::vector<Case> cases = {
      {"from mp4.mkv", to_srt, {"subrip"}, true, 2},
      {"from mp4.mp4", kept, {"mov_text"}, true, 2},
      {"from mp4.ts", dropped, {}, false, 0},
      {"from mp4.mts", dropped, {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const fs::path output = out / c.output;
    auto op = operation(media("rich.mp4"), media("voice.wav"), output,
                        {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 128}}, c.stream_plan);
    ASSERT_TRUE(op.source.video.probe->timecode.has_value());
    testing::run_ffmpeg(execution::build_ffmpeg_args(op));
    CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
    EXPECT_EQ(outcome.status, CheckOutcome::Status::Passed) << execution::check_failure_text(outcome);
    Json report = testing::probe_report(output);
    EXPECT_EQ(codecs_of(streams_of(report, "subtitle")), c.subtitle_codecs);
    if (c.output.ends_with(".mkv")) {
      EXPECT_EQ(tag(streams_of(report, "video")[0], "timecode"), "01:00:00:00");
    }
    const auto facts = execution::check_json(outcome)["facts"];
    EXPECT_EQ(facts["hasTimecode"], c.timecode);
    EXPECT_EQ(facts.value("timecode", ""), c.timecode ? "01:00:00:00" : "");
    EXPECT_EQ(report["chapters"].size(), c.chapters);
  }
}

TEST_F(Containers, WebmTakesTheNewAudioAsOpus) {
  const fs::path output = out / "web.webm";
  auto op = operation(media("web.webm"), media("voice.wav"), output,
                      {{"type", "transcode"}, {"codec", "opus"}, {"bitrateKbps", 96}},
                      {{"subtitles", Json::array()}, {"attachments", "drop"}});
  testing::run_ffmpeg(execution::build_ffmpeg_args(op));
  CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
  EXPECT_EQ(outcome.status, CheckOutcome::Status::Passed) << execution::check_failure_text(outcome);
  Json report = testing::probe_report(output);
  EXPECT_EQ(report["format"].value("format_name", ""), "matroska,webm");
  EXPECT_EQ(codecs_of(streams_of(report, "video")), std::vector<std::string>{"vp9"});
  EXPECT_EQ(codecs_of(streams_of(report, "audio")), std::vector<std::string>{"opus"});
  expect_same_packets(picture_packets(output), picture_packets(media("web.webm")), 0.04);
  // The new audio decodes without a complaint.
  auto decode =
      os::run_and_capture(testing::system_ffmpeg,
                          {"-v", "error", "-i", output.string(), "-map", "0:a", "-f", "null", "-"}, kPatience);
  ASSERT_TRUE(std::holds_alternative<os::CapturedRun>(decode));
  EXPECT_EQ(std::get<os::CapturedRun>(decode).stderr_text, "");
}

TEST_F(Containers, ASubtitleThePlanKeepsAndTheOutputLacksIsLost) {
  const fs::path output = out / "lost.mkv";
  const Json keep_all = {{"subtitles", {subtitle(0, "copy"), subtitle(1, "copy")}}, {"attachments", "copy"}};
  auto op = operation(media("master.mkv"), media("voice.m4a"), output, kCopy, keep_all);
  auto args = execution::build_ffmpeg_args(op);
  auto second = std::find(args.begin(), args.end(), "0:s:1");
  ASSERT_NE(second, args.end());
  args.erase(second - 1, second + 1);
  auto codec = std::find(args.begin(), args.end(), "-c:s:1");
  ASSERT_NE(codec, args.end());
  args.erase(codec, codec + 2);
  testing::run_ffmpeg(args);
  CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
  EXPECT_EQ(problems_of(outcome), std::vector<CheckProblem>{CheckProblem::SubtitlesLost});
  EXPECT_EQ(execution::check_failure_text(outcome), "Output check: the output has 1 subtitle streams, 2 expected");
}

}  // namespace
}  // namespace trackweld
