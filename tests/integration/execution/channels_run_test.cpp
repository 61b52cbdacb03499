// A track's channels made by the real ffmpeg with the operation's own argument list. Every source channel carries a
// tone of its own (L 200 Hz, R 300, C 400, LFE 50, Ls 500, Rs 600; in an 8-channel file channels 7 and 8 at 700 and
// 800), so each output channel is read here by a Goertzel filter at every tone: which tones it holds, and how loud.
// Six mono stems joined into 5.1 must hold their tones in the layout's order in MP4, MOV and Matroska; the stereo
// downmix beside it must hold, on the left, L, C and Ls at the BS.775 levels (C and Ls 3 dB under L) and no LFE, and
// never clip; picked channels 7-8 of an 8-channel file and dual mono of a mono one hold their tones on both sides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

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

constexpr unsigned kRate = 48000;
constexpr double kSec = 2.0;
constexpr double kAmplitude = 0.25;
const std::map<std::string, double> kStemTones = {{"L", 200},  {"R", 300},  {"C", 400},
                                                  {"LFE", 50}, {"Ls", 500}, {"Rs", 600}};
const std::vector<std::string> kStemOrder = {"L", "R", "C", "LFE", "Ls", "Rs"};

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

// The output's audio stream `index`, decoded to 32-bit float, one vector per channel.
std::vector<std::vector<float>> channels_of(const fs::path& file, int index, int* count_out = nullptr) {
  const std::string count_text =
      run_tool(testing::system_ffprobe, {"-v", "error", "-select_streams", "a:" + std::to_string(index),
                                         "-show_entries", "stream=channels", "-of", "csv=p=0", file.string()});
  const int count = std::stoi(count_text);
  if (count_out) *count_out = count;
  const std::string pcm = run_tool(testing::system_ffmpeg,
                                   {"-nostdin", "-v", "error", "-i", file.string(), "-map",
                                    "0:a:" + std::to_string(index), "-f", "f32le", "-ar", std::to_string(kRate), "-"});
  const std::size_t frames = pcm.size() / (4 * count);
  std::vector<std::vector<float>> out(count, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < count; ++c) std::memcpy(&out[c][i], pcm.data() + 4 * (i * count + c), 4);
  }
  return out;
}

// The amplitude of the `hz` tone in the middle second of a channel (Goertzel over whole periods, Hann-free: every
// tone is a whole number of cycles in the window, so no leakage reaches the other tones).
double tone_amplitude(const std::vector<float>& samples, double hz) {
  const std::size_t from = samples.size() / 4, length = kRate;  // one second: every tone's whole cycles
  if (samples.size() < from + length) return 0;
  const double w = 2 * M_PI * hz / kRate, coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const double s0 = samples[from + i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2 * std::sqrt(std::max(0.0, power)) / length;
}

double db(double ratio) { return 20 * std::log10(ratio); }

double peak_of(const std::vector<std::vector<float>>& channels) {
  double peak = 0;
  for (const auto& channel : channels)
    for (float v : channel) peak = std::max(peak, double(std::abs(v)));
  return peak;
}

class ChannelsRun : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    for (const auto& [name, hz] : kStemTones) {
      tone(hz, media("ep01_ru_" + name + ".wav"), 1);
    }
    // An 8-channel file of eight tones, and a mono one.
    std::string inputs, amerge;
    std::vector<std::string> args = {"-v", "error"};
    for (int c = 0; c < 8; ++c) {
      args.insert(args.end(), {"-f", "lavfi", "-i", sine(100.0 * (c + 1))});
      amerge += "[" + std::to_string(c) + ":a]";
    }
    args.insert(args.end(),
                {"-filter_complex", amerge + "amerge=inputs=8", "-c:a", "pcm_s16le", media("eight.wav").string()});
    testing::run_ffmpeg(args);
    tone(440, media("mono.wav"), 1);
    for (const std::string ext : {"mp4", "mov", "mkv"}) {
      testing::run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v",
                           "libx264", "-preset", "ultrafast", media("ep01." + ext).string()});
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string sine(double hz) {
    return "sine=f=" + std::to_string(hz) + ":r=" + std::to_string(kRate) + ":d=" + std::to_string(kSec);
  }
  static void tone(double hz, const fs::path& path, int) {
    // sine's own amplitude is 1/8: a quarter gives room for the 5.1 and keeps the sums below full scale.
    testing::run_ffmpeg(
        {"-v", "error", "-f", "lavfi", "-i", sine(hz), "-af", "volume=2", "-c:a", "pcm_s16le", path.string()});
  }
  static fs::path media(const std::string& name) { return *dir_ / name; }

  Json audio_entry(const fs::path& path) {
    Json track = Json::object();
    Json op = testing::operation_json({});
    testing::add_audio_tracks(op, {{path.string(), "rus", "Russian", 0, true, transcode()}});
    Json entry = op["audioTracks"][0]["audio"];
    entry["probe"] = media::to_json(*media::parse_audio_probe(testing::probe_report(path)));
    return entry;
  }
  Json transcode() const {
    const std::string& ext = GetParam();
    return ext == "mkv" ? Json{{"type", "transcode"}, {"codec", "flac"}}
                        : Json{{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 512}};
  }

  // Runs one operation onto the picture of this container with the given tracks (each a "channels" record and
  // its first file), and returns the output.
  fs::path run(const std::string& name, const std::vector<std::pair<fs::path, Json>>& tracks) {
    const std::string& ext = GetParam();
    const fs::path video = media("ep01." + ext), output = out.path() / (name + "." + ext);
    auto video_probe = media::parse_video_probe(testing::probe_report(video));
    testing::OperationSetup setup;
    setup.video_path = video.string();
    setup.output_path = output.string();
    setup.duration_mode = "longest";
    setup.video_duration_sec = video_probe->duration_sec;
    setup.effective_duration_sec = video_probe->duration_sec;
    Json op = testing::operation_json(setup);
    op["source"]["video"]["probe"] = media::to_json(*video_probe);
    op["cutAtSec"] = nullptr;
    op["output"]["container"] = ext;
    std::vector<testing::TrackSetup> setups;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      setups.push_back({tracks[k].first.string(), "rus", "Russian", 0, k == 0, transcode()});
    }
    testing::add_audio_tracks(op, setups);
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      op["audioTracks"][k]["audio"] = audio_entry(tracks[k].first);
      op["audioTracks"][k]["channels"] = tracks[k].second;
    }
    op["source"]["audio"] = op["audioTracks"][0]["audio"];
    const execution::ReplacementOperation operation = execution::decode_operation(op);
    std::vector<std::string> args = execution::build_ffmpeg_args(operation);
    args.erase(args.begin());  // run_ffmpeg gives its own "-y"
    testing::run_ffmpeg(args);
    const auto outcome = execution::run_output_check(testing::system_ffprobe, operation);
    EXPECT_EQ(outcome.status, execution::CheckOutcome::Status::Passed) << execution::check_failure_text(outcome);
    last_ = operation;
    return output;
  }

  Json stems() {
    Json list = Json::array();
    for (const auto& name : kStemOrder) list.push_back(audio_entry(media("ep01_ru_" + name + ".wav")));
    return list;
  }

  static testing::TempDir* dir_;
  testing::TempDir out;
  execution::ReplacementOperation last_;  // the operation run last
};
testing::TempDir* ChannelsRun::dir_ = nullptr;

TEST_P(ChannelsRun, StemsJoinIntoFivePointOneWithTheDownmixBeside) {
  const Json joined = {{"operation", "keep"}, {"layout", "5.1"}, {"from", "5.1"}, {"stems", stems()}};
  const Json downmix = {{"operation", "downmix"}, {"layout", "stereo"}, {"from", "5.1"}, {"stems", stems()}};
  const fs::path first = media("ep01_ru_L.wav");
  const fs::path output = run("stems", {{first, joined}, {first, downmix}});

  int count = 0;
  const auto surround = channels_of(output, 0, &count);
  ASSERT_EQ(count, 6);
  for (std::size_t c = 0; c < kStemOrder.size(); ++c) {
    for (const auto& [name, hz] : kStemTones) {
      const double level = tone_amplitude(surround[c], hz);
      if (name == kStemOrder[c]) EXPECT_NEAR(db(level / kAmplitude), 0, 0.5) << "channel " << c << " " << name;
      else EXPECT_LT(level, kAmplitude / 100) << "channel " << c << " holds " << name;
    }
  }

  const auto stereo = channels_of(output, 1, &count);
  ASSERT_EQ(count, 2);
  const double left_l = tone_amplitude(stereo[0], 200), right_r = tone_amplitude(stereo[1], 300);
  ASSERT_GT(left_l, 0);
  // BS.775: the centre and the side's surround 3 dB under its front, the other side's channels and the LFE absent.
  EXPECT_NEAR(db(tone_amplitude(stereo[0], 400) / left_l), -3.01, 0.5);
  EXPECT_NEAR(db(tone_amplitude(stereo[0], 500) / left_l), -3.01, 0.5);
  EXPECT_NEAR(db(tone_amplitude(stereo[1], 400) / right_r), -3.01, 0.5);
  EXPECT_NEAR(db(tone_amplitude(stereo[1], 600) / right_r), -3.01, 0.5);
  for (const double absent : {50.0, 300.0, 600.0}) EXPECT_LT(tone_amplitude(stereo[0], absent), left_l / 100) << absent;
  for (const double absent : {50.0, 200.0, 500.0})
    EXPECT_LT(tone_amplitude(stereo[1], absent), right_r / 100) << absent;
  // The clip guard: the three tones' sum stays under full scale, and the 5.1 itself is untouched (checked above).
  EXPECT_LT(peak_of(stereo), 1.0);

  // The output check holds the output to the plan: another default track, or another layout, is a finding.
  auto problems_of = [&](const execution::ReplacementOperation& planned) {
    std::vector<execution::CheckProblem> problems;
    for (const auto& finding : execution::run_output_check(testing::system_ffprobe, planned).findings) {
      problems.push_back(finding.problem);
    }
    return problems;
  };
  auto other_default = last_;
  other_default.audio_tracks[0].is_default = false;
  other_default.audio_tracks[1].is_default = true;
  EXPECT_EQ(problems_of(other_default), std::vector<execution::CheckProblem>(2, execution::CheckProblem::DefaultTrack));
  auto other_layout = last_;
  other_layout.audio_tracks[1].channels->layout = "5.1";
  EXPECT_EQ(problems_of(other_layout), std::vector<execution::CheckProblem>{execution::CheckProblem::AudioChannels});
}

TEST_P(ChannelsRun, PickedChannelsAndDualMono) {
  const fs::path output =
      run("picks", {{media("eight.wav"), {{"operation", "pick"}, {"layout", "stereo"}, {"pick", "6,7"}}},
                    {media("mono.wav"), {{"operation", "dualMono"}, {"layout", "stereo"}}}});
  const auto picked = channels_of(output, 0);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_NEAR(db(tone_amplitude(picked[0], 700) / (kAmplitude / 2)), 0, 1.0);
  EXPECT_NEAR(db(tone_amplitude(picked[1], 800) / (kAmplitude / 2)), 0, 1.0);
  EXPECT_LT(tone_amplitude(picked[0], 800), kAmplitude / 200);
  EXPECT_LT(tone_amplitude(picked[0], 100), kAmplitude / 200);
  const auto dual = channels_of(output, 1);
  ASSERT_EQ(dual.size(), 2u);
  for (const auto& side : dual) EXPECT_NEAR(db(tone_amplitude(side, 440) / kAmplitude), 0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(EachContainer, ChannelsRun, ::testing::Values("mp4", "mov", "mkv"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace trackweld
