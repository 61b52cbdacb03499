// Every input format probes with the system ffprobe: files written by ffmpeg for each extension, and a few written
// by other muxers (mkvmerge, GStreamer's mpegtsmux) to show their files read the same way.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/probe.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::media {
namespace {

using namespace trackweld::testing;

constexpr const char* mp4_family = "mov,mp4,m4a,3gp,3g2,mj2";

class ProbeFormatsTest : public ::testing::Test {
 protected:
  SidecarLocation system_tools() { return {empty_dir.path(), true}; }

  // Runs a command line of other tools (mkvmerge, gst-launch-1.0), failing the test with its output.
  static void run_shell(const std::string& command) {
    const std::string logged = command + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(logged.c_str()), 0) << command;
  }

  IsolatedHome home;
  TempDir empty_dir;
  TempDir media;
  ScopedEnv path{"PATH", "/usr/bin"};
};

TEST_F(ProbeFormatsTest, EveryVideoExtension) {
  struct Case {
    const char* extension;
    const char* video_codec;
    std::optional<std::string> audio_codec;
    const char* format_name;
  };
  const Case cases[] = {
      {"mp4", "libx264", "aac", mp4_family},          {"m4v", "libx264", "aac", mp4_family},
      {"mov", "libx264", "aac", mp4_family},          {"mkv", "libx264", "flac", "matroska,webm"},
      {"webm", "libvpx", "libopus", "matroska,webm"}, {"ts", "libx264", "mp2", "mpegts"},
      {"m2ts", "libx264", "ac3", "mpegts"},           {"mts", "libx264", "aac", "mpegts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const auto file = media / (std::string("clip.") + c.extension);
    make_video(file, VideoOptions{.video_codec = c.video_codec, .audio_codec = c.audio_codec});
    auto probe = probe_video(file.string(), system_tools());
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    EXPECT_EQ(probe->format_name, c.format_name);
    EXPECT_EQ(probe->video_codec, std::string(c.video_codec) == "libvpx" ? "vp8" : "h264");
    EXPECT_EQ(probe->width, 160u);
    EXPECT_NEAR(probe->duration_sec, 1.0, 0.15);
    EXPECT_NEAR(probe->fps, 25.0, 1e-6);
    EXPECT_EQ(probe->variable_frame_rate, false);
    EXPECT_EQ(probe->subtitle_streams, std::vector<SubtitleStream>{});
    EXPECT_EQ(probe->attachments, std::vector<Attachment>{});
  }
}

TEST_F(ProbeFormatsTest, EveryAudioExtension) {
  struct Case {
    const char* extension;
    const char* encoder;
    const char* codec;
    const char* format_name;
  };
  const Case cases[] = {
      {"wav", "pcm_s16le", "pcm_s16le", "wav"},
      {"w64", "pcm_s24le", "pcm_s24le", "w64"},
      {"aif", "pcm_s16be", "pcm_s16be", "aiff"},
      {"aiff", "pcm_s24be", "pcm_s24be", "aiff"},
      {"aifc", "pcm_s16be", "pcm_s16be", "aiff"},
      {"m4a", "alac", "alac", mp4_family},
      {"mp3", "libmp3lame", "mp3", "mp3"},
      {"flac", "flac", "flac", "flac"},
      {"ogg", "libvorbis", "vorbis", "ogg"},
      {"oga", "flac", "flac", "ogg"},
      {"opus", "libopus", "opus", "ogg"},
      {"aac", "aac", "aac", "aac"},
      {"ac3", "ac3", "ac3", "ac3"},
      {"eac3", "eac3", "eac3", "eac3"},
      {"mka", "libopus", "opus", "matroska,webm"},
      {"caf", "alac", "alac", "caf"},
      {"wv", "wavpack", "wavpack", "wv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const auto file = media / (std::string("sound.") + c.extension);
    make_audio(file, AudioOptions{.codec = c.encoder});
    auto probe = probe_audio(file.string(), system_tools());
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    EXPECT_EQ(probe->codec, c.codec);
    EXPECT_EQ(probe->format_name, c.format_name);
    EXPECT_EQ(probe->channels, 2u);
    // Encoders pad to whole frames (AC-3: 1536 samples, a CAF of ALAC: 4096), so a little over the second.
    EXPECT_NEAR(probe->duration_sec, 1.0, 0.1);
  }
}

// Raw streams store no length; ffprobe's estimate from the first frames' bit rate is far off for a variable bit
// rate (loud noise, then silence): the probe measures the packets instead.
TEST_F(ProbeFormatsTest, RawStreamsOfVariableBitRateGetTheirRealLength) {
  struct Case {
    const char* file;
    std::vector<std::string> encoder;
  };
  const Case cases[] = {
      {"noise.aac", {"-c:a", "aac"}},
      {"noise.mp3", {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}},
      {"noise.ac3", {"-c:a", "ac3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "anoisesrc=d=3:r=48000,apad=whole_dur=8"};
    args.insert(args.end(), c.encoder.begin(), c.encoder.end());
    args.push_back((media / c.file).string());
    run_ffmpeg(args);
    auto probe = probe_audio((media / c.file).string(), system_tools());
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    EXPECT_NEAR(probe->duration_sec, 8.0, 0.1);
  }
}

// An MKV from mkvmerge: SRT and ASS subtitles with languages and a title, a font attachment, two audio tracks of
// two languages, and a variable frame rate from a timestamps file.
TEST_F(ProbeFormatsTest, MatroskaFromMkvmerge) {
  const auto dir = media.path();
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "libx264", "-preset",
              "ultrafast", "-pix_fmt", "yuv420p", (dir / "picture.h264").string()});
  make_audio(dir / "english.m4a", AudioOptions{.codec = "aac"});
  make_audio(dir / "german.opus", AudioOptions{.codec = "libopus"});
  write_file(dir / "lines.srt", "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n");
  write_file(dir / "lines.ass",
             "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\n"
             "Style: Default,Test Sans,20\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
             "Dialogue: 0,0:00:00.00,0:00:00.50,Default,Hallo\n");
  write_file(dir / "Test Sans.ttf", std::string(512, '\x01'));
  // 25 frames, the second half 60 ms apart instead of 40.
  std::string timestamps = "# timestamp format v2\n";
  for (int frame = 0; frame < 25; ++frame)
    timestamps += std::to_string(frame * 40 + (frame > 12 ? (frame - 12) * 20 : 0)) + "\n";
  write_file(dir / "timestamps.txt", timestamps);
  const std::string d = "'" + dir.string() + "/";
  run_shell("mkvmerge -q -o " + d + "master.mkv' --timestamps 0:" + d + "timestamps.txt' " + d + "picture.h264' " +
            "--language 0:eng --track-name 0:English " + d + "english.m4a' --language 0:ger " + d + "german.opus' " +
            "--language 0:eng --track-name 0:Full " + d + "lines.srt' --language 0:rus " + d + "lines.ass' " +
            "--attachment-mime-type font/ttf --attach-file " + d + "Test Sans.ttf'");

  auto probe = probe_video((dir / "master.mkv").string(), system_tools());
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  EXPECT_EQ(probe->format_name, "matroska,webm");
  EXPECT_EQ(probe->video_codec, "h264");
  EXPECT_EQ(probe->audio_codec, "aac");
  EXPECT_TRUE(probe->has_subtitles);
  EXPECT_EQ(probe->subtitle_streams,
            (std::vector<SubtitleStream>{{"subrip", "eng", "Full", 3}, {"ass", "rus", {}, 4}}));
  EXPECT_EQ(probe->attachments, (std::vector<Attachment>{{"Test Sans.ttf", "font/ttf"}}));
  EXPECT_EQ(probe->attachment_streams, 1u);
  EXPECT_EQ(probe->variable_frame_rate, true);

  // As an audio source: the first audio stream (the English one) is what an audio probe describes.
  auto audio = probe_audio((dir / "master.mkv").string(), system_tools());
  ASSERT_TRUE(audio.has_value()) << audio.error().message();
  EXPECT_EQ(audio->codec, "aac");
  EXPECT_EQ(audio->format_name, "matroska,webm");
}

TEST_F(ProbeFormatsTest, TransportStreamFromGstreamer) {
  const auto file = media / "camera.ts";
  run_shell(
      "gst-launch-1.0 -q videotestsrc num-buffers=25 ! video/x-raw,width=160,height=120,framerate=25/1 ! "
      "x264enc speed-preset=ultrafast ! h264parse ! mpegtsmux name=m ! filesink location='" +
      file.string() + "' audiotestsrc num-buffers=47 ! audio/x-raw,rate=48000,channels=2 ! voaacenc ! aacparse ! m.");
  auto probe = probe_video(file.string(), system_tools());
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  EXPECT_EQ(probe->format_name, "mpegts");
  EXPECT_EQ(probe->video_codec, "h264");
  EXPECT_EQ(probe->audio_codec, "aac");
  EXPECT_EQ(probe->width, 160u);
  EXPECT_NEAR(probe->duration_sec, 1.0, 0.1);
  EXPECT_NEAR(probe->fps, 25.0, 1e-6);
  EXPECT_EQ(probe->variable_frame_rate, false);
}

}  // namespace
}  // namespace trackweld::media
