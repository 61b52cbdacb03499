// probe_video / probe_audio / probe_batch with the system ffprobe on media made at test time.
#include <gtest/gtest.h>

#include <cmath>

#include "app/application.hpp"
#include "media/commands.hpp"
#include "media/probe.hpp"
#include "support/command_harness.hpp"
#include "support/dispatch_wait.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::media {
namespace {

using namespace trackweld::testing;

// Each file is made on first use and kept for the rest of the suite (the suite may run one test per
// process, so nothing is made that the test does not need); every test still gets its own home folder.
class ProbeMediaTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    delete media;
    media = nullptr;
  }

  static std::string file(const std::string& name) {
    if (!media) media = new TempDir();
    const auto path = *media / name;
    if (std::filesystem::exists(path)) return path.string();
    if (name == "rich.mp4" || name == "rich.mov") {
      VideoOptions rich;
      rich.timecode = "01:00:00:00";
      rich.with_subtitles = true;
      rich.chapters = 2;
      rich.frame_rate = "30000/1001";
      make_video(path, rich);
    } else if (name == "cover first.mp4") {
      make_video(path, VideoOptions{.audio_codec = std::nullopt, .cover_art = CoverArt::FirstStream});
    } else if (name == "dubbed.mkv" || name == "dubbed.mp4") {
      // The picture, then French (stereo, titled) and an untitled mono track in German.
      run_ffmpeg({"-f",
                  "lavfi",
                  "-i",
                  "testsrc=size=160x120:rate=25:duration=1",
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=f=440:d=1",
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=f=660:d=1",
                  "-map",
                  "0:v",
                  "-map",
                  "1:a",
                  "-map",
                  "2:a",
                  "-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-c:a",
                  "aac",
                  "-ac:a:0",
                  "2",
                  "-ac:a:1",
                  "1",
                  "-metadata:s:a:0",
                  "language=fre",
                  "-metadata:s:a:0",
                  "title=Français",
                  "-metadata:s:a:1",
                  "language=ger",
                  path.string()});
    } else if (name == "song.mp3") {
      make_audio(path, AudioOptions{.codec = "libmp3lame", .sample_rate = 44100, .with_cover_art = true});
    } else if (name == "pcm24.wav") {
      make_audio(path, AudioOptions{.codec = "pcm_s24le", .sample_rate = 48000, .channels = 2});
    } else if (name == "tone.m4a") {
      make_audio(path, AudioOptions{.codec = "aac", .sample_rate = 44100, .channels = 1});
    }
    return path.string();
  }

  // Only the system tools on the search path, nothing beside the test binary.
  SidecarLocation system_tools() { return {empty_dir.path(), true}; }

  static TempDir* media;
  IsolatedHome home;
  TempDir empty_dir;
  ScopedEnv path{"PATH", "/usr/bin"};
};
TempDir* ProbeMediaTest::media = nullptr;

TEST_F(ProbeMediaTest, VideoWithTimecodeSubtitlesAndChapters) {
  for (const char* name : {"rich.mp4", "rich.mov"}) {
    SCOPED_TRACE(name);
    auto probe = probe_video(file(name), system_tools());
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    EXPECT_NEAR(probe->duration_sec, 1.0, 0.1);
    EXPECT_EQ(probe->video_codec, "h264");
    EXPECT_TRUE(probe->video_codec_profile.has_value());
    EXPECT_EQ(probe->audio_codec, "aac");
    EXPECT_NEAR(probe->fps, 30000.0 / 1001.0, 1e-9);
    EXPECT_EQ(probe->width, 160u);
    EXPECT_EQ(probe->height, 120u);
    EXPECT_EQ(probe->pixel_format, "yuv420p");
    EXPECT_TRUE(probe->has_subtitles);
    EXPECT_TRUE(probe->has_chapters);
    EXPECT_EQ(probe->attached_pics, 0u);
    EXPECT_EQ(probe->timecode, "01:00:00:00");
    // The timecode track is data but not "other" data; these containers keep chapter titles in a text
    // track, which is.
    EXPECT_TRUE(probe->has_data_streams);
    EXPECT_EQ(probe->non_timecode_data_streams, 1u);
    EXPECT_EQ(probe->attachment_streams, 0u);
    ASSERT_TRUE(probe->bit_rate.has_value());
    EXPECT_GT(*probe->bit_rate, 0u);
  }
}

// The source's own audio streams in stream order, with channels, language and title as the container keeps them
// (an MP4 keeps any three-letter code, and no stream title: its tracks are named by their handler, which ffprobe
// does not call a title).
TEST_F(ProbeMediaTest, EveryAudioStreamWithItsLanguageAndTitle) {
  for (const char* name : {"dubbed.mkv", "dubbed.mp4"}) {
    SCOPED_TRACE(name);
    auto probe = probe_video(file(name), system_tools());
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    ASSERT_TRUE(probe->audio_streams.has_value());
    const bool mp4 = std::string(name).ends_with(".mp4");
    const std::vector<AudioStream> expected = {{"aac", 2, "fre",
                                                mp4 ? std::nullopt : std::optional<std::string>("Français")},
                                               {"aac", 1, "ger", {}}};
    EXPECT_EQ(*probe->audio_streams, expected);
  }
  auto silent = probe_video(file("cover first.mp4"), system_tools());
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(silent->audio_streams, std::vector<AudioStream>{});
}

TEST_F(ProbeMediaTest, CoverArtIsNeverThePicture) {
  auto music = probe_video(file("song.mp3"), system_tools());
  ASSERT_FALSE(music.has_value());
  EXPECT_EQ(music.error().message(), "Probe failed: no video stream found in file");
  auto as_audio = probe_audio(file("song.mp3"), system_tools());
  ASSERT_TRUE(as_audio.has_value()) << as_audio.error().message();
  EXPECT_EQ(as_audio->codec, "mp3");
  EXPECT_EQ(as_audio->sample_rate, 44100u);
  EXPECT_EQ(as_audio->bit_depth, std::nullopt);

  auto cover_first = probe_video(file("cover first.mp4"), system_tools());
  ASSERT_TRUE(cover_first.has_value()) << cover_first.error().message();
  EXPECT_EQ(cover_first->video_codec, "h264");
  EXPECT_EQ(cover_first->width, 160u);
  EXPECT_EQ(cover_first->attached_pics, 1u);
  EXPECT_EQ(cover_first->audio_codec, std::nullopt);
  EXPECT_FALSE(to_json(*cover_first).contains("audioCodec"));
}

TEST_F(ProbeMediaTest, AudioRecords) {
  auto pcm = probe_audio(file("pcm24.wav"), system_tools());
  ASSERT_TRUE(pcm.has_value()) << pcm.error().message();
  EXPECT_EQ(pcm->codec, "pcm_s24le");
  EXPECT_EQ(pcm->bit_depth, 24u);
  EXPECT_EQ(pcm->sample_rate, 48000u);
  EXPECT_EQ(pcm->channels, 2u);
  EXPECT_EQ(pcm->channel_layout, "stereo");
  EXPECT_EQ(pcm->bit_rate, 48000u * 24 * 2);
  EXPECT_NEAR(pcm->duration_sec, 1.0, 0.05);

  auto aac = probe_audio(file("tone.m4a"), system_tools());
  ASSERT_TRUE(aac.has_value()) << aac.error().message();
  EXPECT_EQ(aac->codec, "aac");
  EXPECT_EQ(aac->bit_depth, std::nullopt);
  EXPECT_EQ(aac->sample_rate, 44100u);
  EXPECT_EQ(aac->channels, 1u);
  EXPECT_EQ(aac->channel_layout, "mono");
  EXPECT_FALSE(to_json(*aac).contains("bitDepth"));

  auto video_as_audio = probe_audio(file("cover first.mp4"), system_tools());
  ASSERT_FALSE(video_as_audio.has_value());
  EXPECT_EQ(video_as_audio.error().message(), "Probe failed: no audio stream found in file");
}

TEST_F(ProbeMediaTest, BadInputGivesFfprobesFirstLine) {
  TempDir odd;
  write_file(odd / "notes.txt", "this is not media\n");
  const std::string whole = read_file(file("rich.mp4"));
  write_file(odd / "truncated.mp4", whole.substr(0, whole.size() / 3));
  std::filesystem::create_directories(odd / "a folder.mp4");
  struct Case {
    const char* name;
    std::string path;
    std::string prefix;  // the message starts so; ffprobe's first line follows when it ran
  };
  const std::string ffprobe_failed = "Probe failed: ffprobe exited with code 1: ";
  const auto missing = odd / "missing.mp4";
  const auto quoted = odd / "it's \"тест\" клип.mp4";
  const Case cases[] = {
      {"missing file", missing.string(),
       "Probe failed: cannot open '" + missing.string() + "': No such file or directory"},
      {"a folder", (odd / "a folder.mp4").string(),
       "Probe failed: '" + (odd / "a folder.mp4").string() + "' is not a file that can be probed: it is a folder"},
      {"a text file", (odd / "notes.txt").string(), ffprobe_failed},
      {"a truncated mp4", (odd / "truncated.mp4").string(), ffprobe_failed},
      {"missing with quotes and non-ASCII", quoted.string(),
       "Probe failed: cannot open '" + quoted.string() + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = probe_video(c.path, system_tools());
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error().kind(), ErrorKind::Probe);
    const std::string message = probe.error().message();
    EXPECT_TRUE(message.starts_with(c.prefix)) << message;
    if (c.prefix == ffprobe_failed) {
      EXPECT_GT(message.size(), c.prefix.size()) << "ffprobe's first line is carried";
    }
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

TEST_F(ProbeMediaTest, PathsArePassedAsGiven) {
  TempDir odd;
  for (const char* name : {"with space.mov", "it's \"quoted\".mov", "клип ünï.mov", "-starts-with-dash.mov"}) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(file("rich.mov"), odd / name);
    auto probe = probe_video((odd / name).string(), system_tools());
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    EXPECT_EQ(probe->timecode, "01:00:00:00");
  }
}

TEST_F(ProbeMediaTest, BatchProbesInOrderWithErrorsInside) {
  const std::vector<ProbeBatchFile> files = {
      {file("rich.mp4"), "video"}, {file("pcm24.wav"), "audio"}, {file("song.mp3"), "video"},
      {file("rich.mp4"), "image"}, {file("gone.wav"), "audio"},
  };
  auto results = probe_batch(files, system_tools());
  ASSERT_EQ(results.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(results[i]["path"], files[i].path);
    EXPECT_EQ(results[i]["kind"], files[i].kind);
  }
  EXPECT_EQ(results[0]["video"]["timecode"], "01:00:00:00");
  EXPECT_FALSE(results[0].contains("error"));
  EXPECT_EQ(results[1]["audio"]["bitDepth"], 24);
  EXPECT_EQ(results[2]["error"], "Probe failed: no video stream found in file");
  EXPECT_FALSE(results[2].contains("video"));
  EXPECT_EQ(results[3]["error"], "unknown kind 'image'");
  EXPECT_EQ(results[4]["error"], "Probe failed: cannot open '" + file("gone.wav") + "': No such file or directory");
  EXPECT_EQ(probe_batch({}, system_tools()).dump(), "[]");
}

TEST_F(ProbeMediaTest, CommandsThroughTheTable) {
  CommandHarness commands({register_commands});
  Dispatcher& dispatcher = commands.dispatcher();

  auto video = testing::run_request(dispatcher, "probe_video", {{"args", {{"path", file("rich.mp4")}}}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(video));
  EXPECT_EQ(decode_video_probe(Json::parse(std::get<nlohmann::ordered_json>(video).dump())).timecode, "01:00:00:00");

  auto audio = testing::run_request(dispatcher, "probe_audio", {{"args", {{"path", file("song.mp3")}}}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(audio));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(audio)["codec"], "mp3");

  auto failed = testing::run_request(dispatcher, "probe_video", {{"args", {{"path", file("song.mp3")}}}});
  ASSERT_TRUE(std::holds_alternative<AppError>(failed));
  EXPECT_EQ(std::get<AppError>(failed).to_json().dump(),
            R"({"kind":"Probe","message":"Probe failed: no video stream found in file","code":"no_video_stream"})");

  auto batch = testing::run_request(dispatcher, "probe_batch",
                                    {{"args", {{"files", {{{"path", file("tone.m4a")}, {"kind", "audio"}}}}}}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(batch));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(batch)[0]["audio"]["codec"], "aac");

  for (const Json& bad :
       {Json{{"args", Json::object()}}, Json{{"path", file("rich.mp4")}}, Json{{"args", {{"path", 5}}}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(testing::run_request(dispatcher, "probe_video", bad)));
  }
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(
      testing::run_request(dispatcher, "probe_batch", {{"args", {{"files", {{{"path", "x"}}}}}}})));
}

}  // namespace
}  // namespace trackweld::media
