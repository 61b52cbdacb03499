// Real ffmpeg on generated media: what each kind of operation makes of the files.
#include <gtest/gtest.h>

#include <cmath>

#include "os/process.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using testing::OperationSetup;

// One frame at 25 frames per second, 0.04 s. As the tolerance of the duration checks it lets a cut
// land one frame off: an expected 2.0 s accepts 1.96 to 2.04.
constexpr double kFrameSec = 1.0 / 25;

// Durations and bit rates are strings in the probe report, so they are parsed here. A real JSON
// number would throw in get, and text that does not begin with a number would throw in stod.
double number(const nlohmann::json& text_value) { return std::stod(text_value.get<std::string>()); }

// Gives the first stream of the type, or null when there is none. The pointer leads into the
// report, so the report must outlive it.
const nlohmann::json* stream_of(const nlohmann::json& report, const std::string& type) {
  for (const auto& stream : report["streams"]) {
    if (stream["codec_type"] == type) return &stream;
  }
  return nullptr;
}

int count_streams(const nlohmann::json& report, const std::string& type) {
  int count = 0;
  for (const auto& stream : report["streams"]) count += stream["codec_type"] == type;
  return count;
}

// The source media is made once for the suite and only read by the tests. Each test has its own
// output folder and harness, so outputs of one test cannot be seen by the next.
class RunnerMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    testing::VideoOptions rich;
    rich.duration_sec = 3;
    rich.with_subtitles = true;  // the subtitle ends long before the picture
    rich.chapters = 2;
    rich.timecode = "01:00:00:00";
    testing::make_video(*dir_ / "plain.mp4", rich);
    // Global metadata on top, every stream copied as it is.
    auto run = os::run_and_capture(testing::system_ffmpeg,
                                   {"-v", "error", "-i", (*dir_ / "plain.mp4").string(), "-map", "0", "-map", "-0:d",
                                    "-c", "copy", "-metadata", "title=Weld test", (*dir_ / "rich video.mp4").string()});
    ASSERT_TRUE(os::exited_cleanly(std::get<os::CapturedRun>(run).status));
    // Copied from the filled-in options, so the short video has subtitles, chapters and timecode
    // too and differs in its length alone.
    testing::VideoOptions short_video = rich;
    short_video.duration_sec = 1;
    testing::make_video(*dir_ / "short.mp4", short_video);
    testing::VideoOptions bare;
    bare.duration_sec = 3;
    testing::make_video(*dir_ / "bare.mp4", bare);
    testing::AudioOptions m4a;
    m4a.duration_sec = 2;
    m4a.sample_rate = 44100;
    testing::make_audio(*dir_ / "new audio.m4a", m4a);
    // Longer than every video here, and PCM, so the transcode test has uncompressed sound to
    // encode.
    testing::AudioOptions wav;
    wav.duration_sec = 4;
    wav.codec = "pcm_s16le";
    testing::make_audio(*dir_ / "long.wav", wav);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path media(const std::string& name) { return *dir_ / name; }

  // The durations are not measured: they must agree with the media made in SetUpTestSuite. A 3 s
  // video with the 2 s audio gives an effective 2 under "shortest" and 3 under "longest". The id
  // names the output file, so ids must differ within a test.
  OperationSetup op(const std::string& id, const std::string& video, const std::string& audio, double video_sec,
                    double effective_sec) {
    OperationSetup setup;
    setup.id = id;
    setup.video_path = media(video).string();
    setup.audio_path = media(audio).string();
    // Nothing here creates this folder, so a run succeeds only if the runner does. The space in
    // its name also has to survive on the way to ffmpeg.
    setup.output_path = (out.path() / "nested folder" / (id + ".mp4")).string();
    setup.video_duration_sec = video_sec;
    setup.effective_duration_sec = effective_sec;
    return setup;
  }

  // Runs the plan to its end and expects every operation to succeed.
  void run_all(const std::string& plan_id, const std::vector<OperationSetup>& ops) {
    harness.execute(testing::plan_json(plan_id, ops));
    auto summary = harness.wait_for_completion(plan_id);
    // Checked event by event first, so that a failure prints its whole payload; the count below
    // also catches an operation that never reported.
    for (const auto& event : harness.events_of(plan_id)) {
      if (event.name == "trackweld://operation-completed") {
        EXPECT_EQ(event.payload["status"], "success") << event.payload.dump();
      }
    }
    EXPECT_EQ(summary["success"], ops.size());
  }

  static testing::TempDir* dir_;
  testing::IsolatedHome home;
  testing::TempDir out;
  // Declared last, so it is destroyed first, while the output folder and the home still exist.
  testing::ExecutionHarness harness;
};
testing::TempDir* RunnerMedia::dir_ = nullptr;

TEST_F(RunnerMedia, CopyKeepsThePictureBitsAndEverythingButTheAudio) {
  auto setup = op("copy", "rich video.mp4", "new audio.m4a", 3, 3);
  setup.duration_mode = "longest";
  setup.audio_duration_sec = 2;
  run_all("plan-copy", {setup});
  fs::path output = setup.output_path;
  // Equal packet hashes show that the stream was copied: encoding it again would change the
  // packets even if the picture looked the same.
  EXPECT_EQ(testing::stream_packets_hash(output, "0:v:0"),
            testing::stream_packets_hash(media("rich video.mp4"), "0:v:0"));
  EXPECT_EQ(testing::stream_packets_hash(output, "0:a:0"),
            testing::stream_packets_hash(media("new audio.m4a"), "0:a:0"));
  auto report = testing::probe_report(output);
  EXPECT_EQ(count_streams(report, "audio"), 1);  // the video's own audio is gone
  EXPECT_EQ(stream_of(report, "audio")->value("sample_rate", ""), "44100");
  EXPECT_EQ(count_streams(report, "subtitle"), 1);
  EXPECT_EQ(report["chapters"].size(), 2u);
  EXPECT_EQ(report["format"]["tags"].value("title", ""), "Weld test");
  // The timecode may be reported on the video stream or on the container, so both are tried. The
  // default keeps a missing tag from throwing.
  std::string timecode = stream_of(report, "video")->value("/tags/timecode"_json_pointer, "");
  if (timecode.empty()) timecode = report["format"]["tags"].value("timecode", "");
  EXPECT_EQ(timecode, "01:00:00:00");
}

TEST_F(RunnerMedia, TranscodeGivesAacAtTheBitrate) {
  auto setup = op("aac", "bare.mp4", "long.wav", 3, 4);
  setup.duration_mode = "longest";
  setup.audio_action = {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 96}};
  run_all("plan-aac", {setup});
  auto report = testing::probe_report(setup.output_path);
  const auto* audio = stream_of(report, "audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ((*audio)["codec_name"], "aac");
  // The encoder only aims at the rate, so 20 % either way passes: 76800 to 115200 bits per second.
  EXPECT_NEAR(number((*audio)["bit_rate"]), 96000, 96000 * 0.2);
}

TEST_F(RunnerMedia, FreezeAndBlackExtensionReachTheAudioLength) {
  auto freeze = op("freeze", "short.mp4", "new audio.m4a", 1, 2);
  auto black = op("black", "short.mp4", "new audio.m4a", 1, 2);
  // Both setups are changed through pointers before run_all copies them into its list; they differ
  // only in the reason. Filling the second from 1 s to 2 s takes new frames, hence a re-encode.
  for (auto* setup : {&freeze, &black}) {
    setup->duration_mode = "longest";
    setup->video_action = {{"type", "re_encode"},
                           {"codec", "libx264"},
                           {"preset", "ultrafast"},
                           {"crf", 18},
                           {"reason", setup == &black ? "black_frame" : "freeze_frame"}};
  }
  run_all("plan-extend", {freeze, black});
  for (const auto* setup : {&freeze, &black}) {
    auto report = testing::probe_report(setup->output_path);
    EXPECT_NEAR(number((*stream_of(report, "video"))["duration"]), 2.0, kFrameSec) << setup->id;
    EXPECT_EQ(count_streams(report, "subtitle"), 1) << setup->id;
  }
}

TEST_F(RunnerMedia, ShortestGivesTheShorterLengthWithOrWithoutSubtitles) {
  // Subtitles end at 0.9 s in every video here; "-shortest" alone would end these outputs there.
  auto audio_shorter = op("audio-shorter", "rich video.mp4", "new audio.m4a", 3, 2);
  auto video_shorter = op("video-shorter", "short.mp4", "new audio.m4a", 1, 1);
  auto no_subtitles = op("no-subtitles", "bare.mp4", "new audio.m4a", 3, 2);
  run_all("plan-shortest", {audio_shorter, video_shorter, no_subtitles});
  // The expected lengths are 2, 1 and 2 s. Container, picture and sound are measured apart,
  // because one stream running on would not show in the others.
  for (const auto* setup : {&audio_shorter, &video_shorter, &no_subtitles}) {
    auto report = testing::probe_report(setup->output_path);
    const double expected = setup->effective_duration_sec;
    EXPECT_NEAR(number(report["format"]["duration"]), expected, kFrameSec) << setup->id;
    EXPECT_NEAR(number((*stream_of(report, "video"))["duration"]), expected, kFrameSec) << setup->id;
    EXPECT_NEAR(number((*stream_of(report, "audio"))["duration"]), expected, kFrameSec) << setup->id;
  }
}

TEST_F(RunnerMedia, AMissingSourceFailsOnlyItsOperation) {
  auto first = op("first", "bare.mp4", "new audio.m4a", 3, 2);
  // This name is never made in SetUpTestSuite. The operation stands in the middle so that the
  // third shows the run going on after a failure, and run_all is not used because it expects
  // success throughout.
  auto missing = op("missing", "bare.mp4", "no such audio.m4a", 3, 2);
  auto third = op("third", "bare.mp4", "new audio.m4a", 3, 2);
  harness.execute(testing::plan_json("plan-missing", {first, missing, third}));
  auto summary = harness.wait_for_completion("plan-missing");
  EXPECT_EQ(summary["success"], 2);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["cancelled"], 0);
  for (const auto& event : harness.events_of("plan-missing")) {
    if (event.name == "trackweld://operation-completed" && event.payload["operationId"] == "missing") {
      EXPECT_EQ(event.payload["status"], "failed");
      // Only this part of the message is looked for, which leaves the text around it, such as a
      // path, free to vary.
      EXPECT_NE(event.payload["error"].get<std::string>().find("No such file or directory"), std::string::npos)
          << event.payload["error"];
    }
  }
}

}  // namespace
}  // namespace trackweld
