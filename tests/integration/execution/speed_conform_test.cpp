// A dub at another speed than its picture, conformed by the real ffmpeg with the operation's own argument list:
// a bed of tone bursts at irregular times is the picture's own sound, and the dub is that bed made 25025/24000
// faster by sox (a 25 fps master under a 23.976 fps picture). After the conform, in each mode, the new track must
// last as long as the picture and lie on the picture's sound: its envelope is correlated here against the bed's,
// near the start, the middle and the end, and the best lag must be within 5 ms of none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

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
using Json = nlohmann::json;
using execution::SpeedConform;

constexpr double kPictureSec = 20.0;
constexpr unsigned kRate = 8000;      // the decode the correlation reads
constexpr unsigned kBin = 8;          // samples per envelope bin: 1 ms
constexpr int kSearchBins = 60;       // ±60 ms of lag searched
constexpr double kToleranceMs = 5.0;

std::string run_tool(const fs::path& program, const std::vector<std::string>& args) {
  os::CaptureLimits limits;
  limits.timeout = std::chrono::seconds(120);
  limits.max_stdout_bytes = 64u << 20;
  auto run = os::run_and_capture(program, args, limits);
  if (auto* ec = std::get_if<std::error_code>(&run)) throw std::runtime_error("cannot start: " + ec->message());
  auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) throw std::runtime_error(program.string() + ": " + captured.stderr_text);
  return captured.stdout_text;
}

// The N-th audio stream of a file, mono at 8 kHz, on the file's picture timeline (a later start is silence), as
// 1 ms bins of its absolute level: the envelope, which a time stretch keeps where it moves the phases.
std::vector<double> envelope(const fs::path& file, int audio_index) {
  const std::string pcm =
      run_tool(testing::system_ffmpeg,
               {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:" + std::to_string(audio_index), "-af",
                "aresample=async=1:first_pts=0", "-ac", "1", "-ar", std::to_string(kRate), "-f", "s16le", "-"});
  const std::size_t samples = pcm.size() / 2;
  std::vector<double> bins(samples / kBin, 0.0);
  for (std::size_t i = 0; i < bins.size() * kBin; ++i) {
    std::int16_t value;
    std::memcpy(&value, pcm.data() + 2 * i, 2);
    bins[i / kBin] += std::abs(double(value));
  }
  return bins;
}

// The lag (ms) at which a 2-second stretch of `track` from `at_sec` best matches `reference`: positive when the
// track's material comes later than the reference's.
double best_lag_ms(const std::vector<double>& reference, const std::vector<double>& track, double at_sec) {
  const int from = int(at_sec * 1000);
  const int length = 2000;
  double best = -1;
  int best_lag = 0;
  for (int lag = -kSearchBins; lag <= kSearchBins; ++lag) {
    double dot = 0, a2 = 0, b2 = 0;
    for (int i = from; i < from + length; ++i) {
      const int j = i - lag;
      if (i < 0 || j < 0 || std::size_t(i) >= track.size() || std::size_t(j) >= reference.size()) continue;
      dot += track[i] * reference[j];
      a2 += track[i] * track[i];
      b2 += reference[j] * reference[j];
    }
    const double score = a2 > 0 && b2 > 0 ? dot / std::sqrt(a2 * b2) : 0;
    if (score > best) {
      best = score;
      best_lag = lag;
    }
  }
  EXPECT_GT(best, 0.8) << "no clear match at " << at_sec << " s";
  return best_lag;
}

class SpeedConformRun : public ::testing::TestWithParam<SpeedConform> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // Bursts of five pitches, on and off in 73 ms steps by a pattern that does not repeat within the search.
    const std::string bed =
        "aevalsrc='0.5*sin(2*PI*(300+150*mod(floor(t*13.7),5))*t)*gt(mod(floor(t*13.7)*7919,11),4)'"
        ":s=48000:d=" +
        std::to_string(kPictureSec);
    testing::run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", bed, "-c:a", "pcm_s16le", media("bed.wav").string()});
    testing::run_ffmpeg({"-v", "error", "-f", "lavfi", "-i",
                         "testsrc=size=160x120:rate=24000/1001:duration=" + std::to_string(kPictureSec), "-i",
                         media("bed.wav").string(), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "flac",
                         media("ep01.mkv").string()});
    // 25025/24000 faster: what a dub made on a 25 fps master runs at under this picture.
    run_tool("/usr/bin/sox", {media("bed.wav").string(), media("dub.wav").string(), "speed", "1.04270833333333333"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path media(const std::string& name) { return *dir_ / name; }

  static testing::TempDir* dir_;
  testing::TempDir out;
};
testing::TempDir* SpeedConformRun::dir_ = nullptr;

TEST_P(SpeedConformRun, TheConformedDubLastsThePictureAndLiesOnItsSound) {
  const fs::path video = media("ep01.mkv"), dub = media("dub.wav"), output = out.path() / "ep01.mkv";
  auto video_probe = media::parse_video_probe(testing::probe_report(video));
  auto audio_probe = media::parse_audio_probe(testing::probe_report(dub));
  testing::OperationSetup setup;
  setup.video_path = video.string();
  setup.output_path = output.string();
  setup.duration_mode = "longest";
  setup.video_duration_sec = video_probe->duration_sec;
  setup.effective_duration_sec = video_probe->duration_sec;
  Json op = testing::operation_json(setup);
  op["source"]["video"]["probe"] = media::to_json(*video_probe);
  op["cutAtSec"] = nullptr;
  testing::add_audio_tracks(op, {{dub.string(), "rus", "Russian", 0, true, {{"type", "transcode"}, {"codec", "flac"}}}},
                            {{0, {{"type", "copy"}}}});
  op["audioTracks"][0]["audio"]["probe"] = media::to_json(*audio_probe);
  op["audioTracks"][0]["speed"] = {{"numerator", 25025}, {"denominator", 24000}};
  op["source"]["audio"] = op["audioTracks"][0]["audio"];
  execution::ReplacementOperation operation = execution::decode_operation(op);
  operation.speed_conform = GetParam();
  std::vector<std::string> args = execution::build_ffmpeg_args(operation);
  args.erase(args.begin());  // run_ffmpeg gives its own "-y"
  testing::run_ffmpeg(args);

  // The kept original is the output's second audio stream: the new track is measured against it, in the output.
  const std::vector<double> original = envelope(output, 1), conformed = envelope(output, 0);
  EXPECT_NEAR(double(conformed.size()), kPictureSec * 1000, kToleranceMs) << "the conformed length, in ms";
  for (const double at : {1.0, kPictureSec / 2 - 1, kPictureSec - 3}) {
    EXPECT_LE(std::abs(best_lag_ms(original, conformed, at)), kToleranceMs) << "at " << at << " s";
  }
  const auto outcome = execution::run_output_check(testing::system_ffprobe, operation);
  EXPECT_EQ(outcome.status, execution::CheckOutcome::Status::Passed) << execution::check_failure_text(outcome);
}

INSTANTIATE_TEST_SUITE_P(EachMode, SpeedConformRun,
                         ::testing::Values(SpeedConform::KeepPitch, SpeedConform::PitchFollowsSpeed),
                         [](const ::testing::TestParamInfo<SpeedConform>& info) {
                           return info.param == SpeedConform::KeepPitch ? std::string("KeepPitch")
                                                                        : std::string("PitchFollowsSpeed");
                         });

}  // namespace
}  // namespace trackweld
