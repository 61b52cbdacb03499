// The in-process reader of ISO base media against ffprobe, on the same files made by the real ffmpeg: where
// the reader answers, its facts are the ones the output check would take from ffprobe's report; where it
// does not (another container, a fragmented movie, a movie box lost to a cut), it says why, and the check
// asks ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "execution/output_check.hpp"
#include "media/ffprobe_facts.hpp"
#include "media/mp4_facts.hpp"
#include "os/process.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using media::MediaFacts;

MediaFacts ffprobe_facts(const std::vector<std::string>& args) {
  auto run = os::run_and_capture(testing::system_ffprobe, args, std::chrono::seconds(120));
  const auto& captured = std::get<os::CapturedRun>(run);
  EXPECT_TRUE(os::exited_cleanly(captured.status)) << captured.stderr_text;
  return media::media_facts_from_report(nlohmann::json::parse(captured.stdout_text));
}

// ffprobe prints lengths with six decimals.
void expect_same_length(std::optional<double> ours, std::optional<double> ffprobe, const char* what) {
  ASSERT_EQ(ours.has_value(), ffprobe.has_value()) << what;
  if (ours) {
    EXPECT_NEAR(*ours, *ffprobe, 1e-5) << what;
  }
}

void expect_same(const MediaFacts& ours, const MediaFacts& ffprobe) {
  EXPECT_EQ(ours.video_streams, ffprobe.video_streams);
  EXPECT_EQ(ours.audio_streams, ffprobe.audio_streams);
  EXPECT_EQ(ours.subtitle_streams, ffprobe.subtitle_streams);
  EXPECT_EQ(ours.chapters, ffprobe.chapters);
  EXPECT_EQ(ours.has_timecode, ffprobe.has_timecode);
  EXPECT_EQ(ours.timecode, ffprobe.timecode);
  EXPECT_EQ(ours.video_packets, ffprobe.video_packets);
  expect_same_length(ours.video_sec, ffprobe.video_sec, "picture");
  expect_same_length(ours.audio_sec, ffprobe.audio_sec, "audio");
  expect_same_length(ours.video_start_sec, ffprobe.video_start_sec, "picture's start");
  ASSERT_EQ(ours.audio_ends_sec.size(), ffprobe.audio_ends_sec.size());
  for (std::size_t i = 0; i < ours.audio_ends_sec.size(); ++i) {
    expect_same_length(ours.audio_ends_sec[i], ffprobe.audio_ends_sec[i], "an audio stream's end");
  }
}

void cut_to(const fs::path& from, const fs::path& to, double share) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::resize_file(to, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(from)) * share));
}

class Mp4Facts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    testing::VideoOptions rich;
    rich.duration_sec = 3;
    rich.timecode = "01:00:00:00";
    rich.with_subtitles = true;
    rich.chapters = 3;
    testing::make_video(media("timecode, subtitles, chapters.mp4"), rich);
    testing::VideoOptions chaptered;
    chaptered.duration_sec = 2;
    chaptered.chapters = 2;
    chaptered.timecode = "10:00:00:00";
    chaptered.frame_rate = "30000/1001";
    testing::make_video(media("chapters.mov"), chaptered);
    // Timecodes whose frames drop, at a rate above 30, and close to a day.
    for (const auto& [name, rate, timecode] :
         {std::tuple{"drop frame.mov", "30000/1001", "00:09:59;29"},
          std::tuple{"drop frame.mp4", "30000/1001", "01:10:00;02"}, std::tuple{"sixty.mp4", "60", "12:34:56:59"},
          std::tuple{"film.mov", "24000/1001", "23:59:59:23"}}) {
      testing::VideoOptions timed;
      timed.frame_rate = rate;
      timed.timecode = timecode;
      testing::make_video(media(name), timed);
    }
    testing::VideoOptions covered;
    covered.cover_art = testing::CoverArt::FirstStream;
    testing::make_video(media("cover first.m4v"), covered);
    testing::AudioOptions cover_audio;
    cover_audio.with_cover_art = true;
    testing::make_audio(media("cover.m4a"), cover_audio);

    // Reordered pictures (composition offsets), in a movie box behind its media data.
    testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30000/1001:duration=5", "-f", "lavfi", "-i",
                         "sine=duration=5", "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "30", "-c:a",
                         "aac", media("b-frames.mp4").string()});
    // Edit lists: a copy that starts inside a group of pictures, and a picture that starts late.
    testing::run_ffmpeg(
        {"-ss", "1.3", "-i", media("b-frames.mp4").string(), "-c", "copy", media("cut by copy.mp4").string()});
    testing::run_ffmpeg({"-itsoffset", "0.5", "-i", media("b-frames.mp4").string(), "-i",
                         media("b-frames.mp4").string(), "-map", "0:v", "-map", "1:a", "-c", "copy",
                         media("late picture.mov").string()});
    // Dubbed: the source's audio, then itself starting 0.5 s later and with its first 0.5 s dropped (an empty edit
    // and an edit into the media), copied as a delivery copies them.
    testing::run_ffmpeg({"-i",
                         media("b-frames.mp4").string(),
                         "-itsoffset",
                         "0.500",
                         "-i",
                         media("b-frames.mp4").string(),
                         "-itsoffset",
                         "-0.500",
                         "-i",
                         media("b-frames.mp4").string(),
                         "-map",
                         "0:v",
                         "-map",
                         "0:a",
                         "-map",
                         "1:a",
                         "-map",
                         "2:a",
                         "-c",
                         "copy",
                         media("offset tracks.mp4").string()});
    // Cut off behind an index at the front: the file promises more than it holds.
    testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=10", "-c:a", "aac", "-movflags", "+faststart",
                         media("whole.m4a").string()});
    cut_to(media("whole.m4a"), media("cut-off.m4a"), 0.25);
    testing::run_ffmpeg({"-i", media("b-frames.mp4").string(), "-c", "copy", "-movflags", "+faststart",
                         media("index first.mp4").string()});
    cut_to(media("index first.mp4"), media("cut-off.mp4"), 0.6);

    // What the reader leaves to ffprobe.
    cut_to(media("b-frames.mp4"), media("index lost to a cut.mp4"), 0.5);
    testing::run_ffmpeg({"-i", media("b-frames.mp4").string(), "-c", "copy", media("b-frames.mkv").string()});
    testing::run_ffmpeg({"-i", media("b-frames.mp4").string(), "-c", "copy", media("b-frames.ts").string()});
    testing::run_ffmpeg({"-i", media("b-frames.mp4").string(), "-c", "copy", "-movflags", "frag_keyframe+empty_moov",
                         media("fragmented.mp4").string()});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path media(const std::string& name) { return *dir_ / name; }

  static testing::TempDir* dir_;
};
testing::TempDir* Mp4Facts::dir_ = nullptr;

TEST_F(Mp4Facts, ReadsWhatFfprobeReportsOfAnOutput) {
  for (const char* name : {"timecode, subtitles, chapters.mp4", "chapters.mov", "cover first.m4v", "cover.m4a",
                           "b-frames.mp4", "cut by copy.mp4", "late picture.mov", "cut-off.m4a", "cut-off.mp4",
                           "offset tracks.mp4", "drop frame.mov", "drop frame.mp4", "sixty.mp4", "film.mov"}) {
    SCOPED_TRACE(name);
    std::string why_not;
    auto ours = media::read_mp4_facts(media(name), std::nullopt, &why_not);
    ASSERT_TRUE(ours) << why_not;
    expect_same(*ours, ffprobe_facts(execution::output_probe_arguments(media(name).string())));
  }
  // The offsets are where the check looks for them: each track's end on the picture's timeline.
  auto offset = media::read_mp4_facts(media("offset tracks.mp4"), std::nullopt);
  ASSERT_TRUE(offset);
  ASSERT_EQ(offset->audio_ends_sec.size(), 3u);
  EXPECT_NEAR(*offset->audio_ends_sec[0], 5.0, 0.05);
  EXPECT_NEAR(*offset->audio_ends_sec[1], 5.5, 0.05);
  EXPECT_NEAR(*offset->audio_ends_sec[2], 4.5, 0.05);
  EXPECT_EQ(offset->video_start_sec, 0.0);
  // The table is not empty where it matters: the streams the check asks for are there to be lost.
  auto rich = media::read_mp4_facts(media("timecode, subtitles, chapters.mp4"), std::nullopt);
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->subtitle_streams, 1u);
  EXPECT_EQ(rich->chapters, 3u);
  EXPECT_TRUE(rich->has_timecode);
  // The timecode's value is read too (ffprobe's tag, compared above), so the delivery report need not probe it.
  EXPECT_EQ(rich->timecode, "01:00:00:00");
  EXPECT_EQ(media::read_mp4_facts(media("drop frame.mp4"), std::nullopt)->timecode, "01:10:00;02");
  EXPECT_NEAR(*media::read_mp4_facts(media("cut-off.m4a"), std::nullopt)->audio_sec, 10.0, 0.01)
      << "a header probe believes the cut-off file's index, as ffprobe does; the output shows the loss";
}

TEST_F(Mp4Facts, CountsASourcePicturesPacketsUpToTheCutAsFfprobeDoes) {
  for (const char* name : {"b-frames.mp4", "cut by copy.mp4", "late picture.mov", "cut-off.mp4", "chapters.mov"}) {
    for (double cut : {0.4, 1.7, 2.9, 30.0}) {
      SCOPED_TRACE(std::string(name) + " up to " + std::to_string(cut) + " s");
      std::string why_not;
      auto ours = media::read_mp4_facts(media(name), cut, &why_not);
      ASSERT_TRUE(ours) << why_not;
      MediaFacts ffprobe = ffprobe_facts(execution::source_probe_arguments(media(name).string(), cut));
      EXPECT_EQ(ours->video_streams, ffprobe.video_streams);
      EXPECT_EQ(ours->video_packets, ffprobe.video_packets);
      expect_same_length(ours->video_sec, ffprobe.video_sec, "picture");
    }
  }
}

TEST_F(Mp4Facts, LeavesWhatItDoesNotReadToFfprobe) {
  for (const char* name : {"index lost to a cut.mp4", "b-frames.mkv", "b-frames.ts", "fragmented.mp4"}) {
    SCOPED_TRACE(name);
    std::string why_not;
    EXPECT_FALSE(media::read_mp4_facts(media(name), std::nullopt, &why_not));
    EXPECT_FALSE(why_not.empty());
  }
  std::string why_not;
  EXPECT_FALSE(media::read_mp4_facts(media("no such file.mp4"), std::nullopt, &why_not));
  EXPECT_FALSE(why_not.empty());
}

}  // namespace
}  // namespace trackweld
