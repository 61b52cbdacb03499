// The PCM pipe's ends other than a clean decode, with a fake ffmpeg at the edge (a hang, a failure), and the
// stop and the deadline killing the child.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "media/pcm_decode.hpp"
#include "media/sync_detect.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"

namespace trackweld::media {
namespace {

using namespace std::chrono_literals;

bool is_running(const std::filesystem::path& pid_file) {
  const pid_t pid = std::stoi(testing::read_file(pid_file));
  return ::kill(pid, 0) == 0;
}

TEST(PcmDecode, AStopOrTheDeadlineKillsTheDecodeAndAFailureSaysWhy) {
  testing::TempDir dir;
  const auto pid_file = dir / "pid";
  const auto hang = dir / "ffmpeg-hang";
  testing::write_script(hang, "echo $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
  const auto failing = dir / "ffmpeg-fails";
  testing::write_script(failing, "echo 'first complaint' >&2\necho 'file:/x: Invalid data found' >&2\nexit 1\n");
  testing::write_file(dir / "in.wav", "not really audio");
  const std::string input = (dir / "in.wav").string();

  struct Case {
    const char* name;
    std::filesystem::path ffmpeg;
    std::chrono::milliseconds deadline;
    bool raise_stop;
    const char* said;
  };
  const Case cases[] = {
      {"stopped", hang, 60s, true, "the sync analysis was stopped while decoding"},
      {"deadline", hang, 300ms, false, "took longer than"},
      {"failed", failing, 60s, false, "(exited with code 1): file:/x: Invalid data found"},
      {"missing", dir / "no-such-ffmpeg", 60s, false, "cannot start ffmpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pid_file);
    CancelSignal stop;
    PcmRequest request;
    request.ffmpeg = c.ffmpeg;
    request.path = input;
    request.deadline = c.deadline;
    request.cancel = &stop;
    std::jthread stopper([&] {
      if (!c.raise_stop) return;
      std::this_thread::sleep_for(300ms);
      stop.raise();
    });
    const auto started = std::chrono::steady_clock::now();
    auto outcome = decode_pcm(request, [](std::span<const float>) {});
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message().find(c.said), std::string::npos) << outcome.error().message();
    EXPECT_EQ(is_stopped_error(outcome.error()), c.raise_stop);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    if (c.ffmpeg == hang) {
      EXPECT_FALSE(is_running(pid_file)) << "the decode's child was left running";
    }
  }
}

TEST(PcmDecode, ASilentHeadOfTheStreamIsPaddedSoSamplesCountFromTheFilesStart) {
  // The audio of this file starts 0.25 s after its picture: the first quarter second decodes as silence.
  testing::TempDir dir;
  const auto file = dir / "late.mkv";
  testing::run_ffmpeg({"-f", "lavfi", "-i", "color=s=64x36:d=2", "-f", "lavfi", "-itsoffset", "0.25", "-i",
                       "sine=f=440:d=1.5:r=48000", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-c:a", "flac",
                       file.string()});
  PcmRequest request;
  request.ffmpeg = testing::system_ffmpeg;
  request.path = file.string();
  request.sample_rate = 8000;
  std::vector<float> samples;
  auto outcome = decode_pcm(request, [&](std::span<const float> block) {
    samples.insert(samples.end(), block.begin(), block.end());
  });
  ASSERT_TRUE(outcome);
  ASSERT_GT(samples.size(), 8000u);
  const auto first_sound =
      std::find_if(samples.begin(), samples.end(), [](float v) { return std::abs(v) > 0.05f; }) - samples.begin();
  EXPECT_NEAR(static_cast<double>(first_sound), 0.25 * 8000, 8.0);
}

TEST(DetectSync, AStoppedAnalysisGivesNoAnswerAndMissingFilesAreTheUsualErrors) {
  testing::TempDir dir;
  const auto hang = dir / "ffmpeg-hang";
  testing::write_script(hang, "exec sleep 60\n");
  testing::make_audio(dir / "a.flac", {2.0, "flac"});
  const std::string audio = (dir / "a.flac").string();
  FeatureCache cache;
  {
    CancelSignal stop;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(200ms);
      stop.raise();
    });
    auto result = detect_sync({hang, audio, audio}, cache, &stop);
    ASSERT_FALSE(result);
    EXPECT_TRUE(is_stopped_error(result.error())) << result.error().message();
  }
  // A stopped decode is not kept: the next analysis of the file decodes it (once for both sides: the file is
  // the pair's video and its audio, and the two loads share one decode).
  auto again = detect_sync({testing::system_ffmpeg, audio, audio}, cache, nullptr);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(cache.decodes(), 2u);
  // The same file again is not decoded again; a file replaced under the same name (another size and time) is.
  ASSERT_TRUE(detect_sync({testing::system_ffmpeg, audio, audio}, cache, nullptr));
  EXPECT_EQ(cache.decodes(), 2u);
  testing::make_audio(dir / "a.flac", {3.0, "flac"});
  std::filesystem::last_write_time(dir / "a.flac",
                                   std::filesystem::last_write_time(dir / "a.flac") + std::chrono::seconds(5));
  ASSERT_TRUE(detect_sync({testing::system_ffmpeg, audio, audio}, cache, nullptr));
  EXPECT_EQ(cache.decodes(), 3u);

  for (const std::string& missing :
       {(dir / "nowhere.mkv").string(), std::string("relative.mkv"), dir.path().string()}) {
    SCOPED_TRACE(missing);
    auto as_video = detect_sync({testing::system_ffmpeg, missing, audio}, cache, nullptr);
    ASSERT_FALSE(as_video);
    EXPECT_EQ(as_video.error().kind(), ErrorKind::Probe) << as_video.error().message();
    auto as_audio = detect_sync({testing::system_ffmpeg, audio, missing}, cache, nullptr);
    ASSERT_FALSE(as_audio);
    EXPECT_EQ(as_audio.error().kind(), ErrorKind::Probe);
  }
}

}  // namespace
}  // namespace trackweld::media
