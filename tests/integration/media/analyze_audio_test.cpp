// analyze_audio through the real command table on signals ffmpeg writes at test time from their definitions: the
// loudness test signals of the EBU (integrated loudness, loudness range and true peak, each against the value the
// signal's definition gives) and the tracks a delivery goes wrong with.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "media/audio_meter_run.hpp"
#include "os/process.hpp"
#include "support/command_harness.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using namespace trackweld::testing;

// A 1 kHz sine at `dbfs` peak level for `seconds`: one piece of a test signal.
struct Tone {
  double dbfs;
  double seconds;
};

std::string number(double value) {
  std::ostringstream out;
  out << std::setprecision(17) << value;
  return out.str();
}

// The expression of a 1 kHz sine whose peak level steps through `tones`.
std::string stepped_sine(const std::vector<Tone>& tones) {
  std::string amplitude = "0";
  double end = 0;
  for (const auto& tone : tones) end += tone.seconds;
  for (auto it = tones.rbegin(); it != tones.rend(); ++it) {
    end -= it->seconds;
    amplitude =
        "if(lt(t," + number(end + it->seconds) + ")," + number(std::pow(10.0, it->dbfs / 20.0)) + "," + amplitude + ")";
  }
  return amplitude + "*sin(2*PI*1000*t)";
}

double total_seconds(const std::vector<Tone>& tones) {
  double total = 0;
  for (const auto& tone : tones) total += tone.seconds;
  return total;
}

// A 24-bit 48 kHz WAV of one expression per channel.
void write_signal(const std::filesystem::path& path, const std::vector<std::string>& channels, double seconds,
                  const std::string& layout, const std::string& codec = "pcm_s24le") {
  std::string expression;
  for (const auto& channel : channels) expression += (expression.empty() ? "" : "|") + channel;
  run_ffmpeg({"-loglevel", "error", "-f", "lavfi", "-i",
              "aevalsrc=exprs='" + expression + "':s=48000:c=" + layout + ":d=" + number(seconds), "-c:a", codec,
              path.string()});
}

// What ffmpeg's own meter reads for the same file: integrated, range and true peak from its summary.
struct FfmpegReading {
  double integrated = NAN, range = NAN, true_peak = NAN;
};

FfmpegReading ffmpeg_reading(const std::filesystem::path& path) {
  auto run = os::run_and_capture(system_ffmpeg,
                                 {"-nostdin", "-hide_banner", "-nostats", "-i", path.string(), "-af",
                                  "ebur128=peak=true", "-f", "null", "-"},
                                 std::chrono::seconds(120));
  FfmpegReading reading;
  auto* captured = std::get_if<os::CapturedRun>(&run);
  if (!captured) return reading;
  const std::string& text = captured->stderr_text;
  const auto summary = text.rfind("Summary:");
  if (summary == std::string::npos) return reading;
  auto field = [&](const std::string& name) {
    std::smatch match;
    const std::string rest = text.substr(summary);
    if (std::regex_search(rest, match, std::regex(name + R"(:\s+(-?[0-9.]+|-inf))"))) return std::stod(match[1]);
    return static_cast<double>(NAN);
  };
  reading.integrated = field("I");
  reading.range = field("LRA");
  reading.true_peak = field("Peak");
  return reading;
}

nlohmann::json analyze(CommandHarness& harness, const std::filesystem::path& path) {
  return harness.ok("analyze_audio", {{"args", {{"path", path.string()}}}});
}

struct EbuCase {
  std::string name;
  std::string layout;
  std::vector<std::string> channels;
  double seconds;
  std::string figure;  // the answer's key
  double expected;
  double below, above;  // the tolerance
};

std::vector<EbuCase> ebu_cases() {
  std::vector<EbuCase> cases;
  auto stereo = [&](std::string name, std::vector<Tone> tones, std::string figure, double expected, double below,
                    double above) {
    const std::string sine = stepped_sine(tones);
    cases.push_back(
        {std::move(name), "stereo", {sine, sine}, total_seconds(tones), std::move(figure), expected, below, above});
  };
  // Integrated loudness, +-0.1 LU.
  stereo("3341-1", {{-23, 20}}, "integratedLufs", -23, 0.1, 0.1);
  stereo("3341-2", {{-33, 20}}, "integratedLufs", -33, 0.1, 0.1);
  stereo("3341-3", {{-36, 10}, {-23, 60}, {-36, 10}}, "integratedLufs", -23, 0.1, 0.1);
  stereo("3341-4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, "integratedLufs", -23, 0.1, 0.1);
  stereo("3341-5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, "integratedLufs", -23, 0.1, 0.1);
  // Five channels: the front pair at -28 dBFS, the centre at -24, the surrounds at -30 (counted 1.41 times).
  cases.push_back({"3341-6",
                   "5.0",
                   {stepped_sine({{-28, 20}}), stepped_sine({{-28, 20}}), stepped_sine({{-24, 20}}),
                    stepped_sine({{-30, 20}}), stepped_sine({{-30, 20}})},
                   20,
                   "integratedLufs",
                   -23,
                   0.1,
                   0.1});
  // Loudness range, +-1 LU.
  stereo("3342-1", {{-20, 20}, {-30, 20}}, "loudnessRangeLu", 10, 1, 1);
  stereo("3342-2", {{-20, 20}, {-15, 20}}, "loudnessRangeLu", 5, 1, 1);
  stereo("3342-3", {{-40, 20}, {-20, 20}}, "loudnessRangeLu", 20, 1, 1);
  stereo("3342-4", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, "loudnessRangeLu", 15, 1, 1);
  // True peak, -0.4/+0.2 dB: a sine at a quarter of the rate whose samples fall `degrees` off its crests, so
  // they miss the peak by up to 3 dB. Its true peak is its amplitude.
  auto quarter_rate = [&](std::string name, double amplitude, double degrees) {
    const std::string sine = number(amplitude) + "*sin(2*PI*12000*t+" + number(degrees * M_PI / 180.0) + ")";
    cases.push_back({std::move(name), "stereo", {sine, sine}, 3, "truePeakDbtp", 20 * std::log10(amplitude), 0.4, 0.2});
  };
  quarter_rate("3341-15", 0.5, 0);
  quarter_rate("3341-16", 0.5, 45);
  quarter_rate("3341-17", 0.5, 60);
  quarter_rate("3341-18", 0.5, 67.5);
  // Samples at full scale, crests 3 dB above it.
  quarter_rate("3341-19", std::sqrt(2.0), 45);
  return cases;
}

TEST(AnalyzeAudio, EbuTestSignalsReadWithinTheirTolerance) {
  TempDir media;
  CommandHarness harness;
  std::ostringstream table;
  table << "| case | figure | defined | analyze_audio | ffmpeg ebur128 |\n|---|---|---|---|---|\n";
  for (const auto& c : ebu_cases()) {
    SCOPED_TRACE(c.name);
    const auto path = media / (c.name + ".wav");
    write_signal(path, c.channels, c.seconds, c.layout);
    const auto answer = analyze(harness, path);
    ASSERT_TRUE(answer[c.figure].is_number()) << answer.dump();
    const double measured = answer[c.figure].get<double>();
    EXPECT_GE(measured, c.expected - c.below);
    EXPECT_LE(measured, c.expected + c.above);
    const auto theirs = ffmpeg_reading(path);
    const double their_value = c.figure == "integratedLufs"    ? theirs.integrated
                               : c.figure == "loudnessRangeLu" ? theirs.range
                                                               : theirs.true_peak;
    table << "| " << c.name << " | " << c.figure << " | " << std::fixed << std::setprecision(2) << c.expected << " | "
          << std::setprecision(3) << measured << " | " << std::setprecision(1) << their_value << " |\n";
  }
  std::cout << table.str();
}

TEST(AnalyzeAudio, TracksThatGoWrong) {
  TempDir media;
  CommandHarness harness;

  // Digital silence: no loudness at all, said so, and one silent span over the whole track.
  write_signal(media / "silent.wav", {"0", "0"}, 5, "stereo");
  auto silent = analyze(harness, media / "silent.wav");
  EXPECT_TRUE(silent["integratedLufs"].is_null());
  EXPECT_TRUE(silent["loudnessRangeLu"].is_null());
  EXPECT_TRUE(silent["truePeakDbtp"].is_null());
  EXPECT_TRUE(silent["maxMomentaryLufs"].is_null());
  EXPECT_EQ(silent["silent"], true);
  EXPECT_EQ(silent["tooShortToGate"], false);
  EXPECT_EQ(silent["silences"], nlohmann::json::parse(R"([{"startSec":0.0,"endSec":5.0}])"));
  for (const auto& value : silent["shortTerm"]) EXPECT_TRUE(value.is_null());

  // 0.2 s: too short for one 400 ms block, but its peaks are there.
  write_signal(media / "short.wav", {stepped_sine({{-20, 1}})}, 0.2, "mono");
  auto brief = analyze(harness, media / "short.wav");
  EXPECT_TRUE(brief["integratedLufs"].is_null());
  EXPECT_TRUE(brief["maxMomentaryLufs"].is_null());
  EXPECT_EQ(brief["tooShortToGate"], true);
  EXPECT_EQ(brief["silent"], false);
  EXPECT_NEAR(brief["truePeakDbtp"].get<double>(), -20.0, 0.05);
  EXPECT_NEAR(brief["durationSec"].get<double>(), 0.2, 1e-9);

  // Mono counts its one channel once: 3 dB under the same sine on both channels of a pair.
  write_signal(media / "mono.wav", {stepped_sine({{-23, 10}})}, 10, "mono");
  auto mono = analyze(harness, media / "mono.wav");
  EXPECT_EQ(mono["channels"], 1);
  EXPECT_NEAR(mono["integratedLufs"].get<double>(), -23 - 10 * std::log10(2.0), 0.05);
  EXPECT_TRUE(mono["correlation"].is_null());

  // A 100 Hz sine at 1.5 times full scale, clipped by the 16-bit file: each half-period is one run on one rail, as
  // long as the sine stays above full scale (asin(1/1.5) to 180 degrees minus that).
  write_signal(media / "clipped.wav", {"clip(1.5*sin(2*PI*100*t),-1,1)"}, 1, "mono", "pcm_s16le");
  auto clipped = analyze(harness, media / "clipped.wav");
  const double run_samples = (M_PI - 2 * std::asin(1 / 1.5)) / (2 * M_PI) * 480;
  EXPECT_NEAR(clipped["clippedRunCount"].get<double>(), 200, 1);
  ASSERT_FALSE(clipped["clippedRuns"].empty());
  for (const auto& run : clipped["clippedRuns"]) EXPECT_NEAR(run["samples"].get<double>(), run_samples, 2) << run;
  EXPECT_NEAR(clipped["samplePeakDbfs"].get<double>(), 0.0, 0.001);
}

// Five channels and an LFE: the LFE is left out of the loudness (energy there alone is silence to the meter) and
// the surrounds count +1.5 dB, each channel's true peak is still its own.
TEST(AnalyzeAudio, FivePointOneWeighsItsChannelsByPlace) {
  TempDir media;
  CommandHarness harness;
  struct Case {
    unsigned channel;
    std::optional<double> expected_lufs;  // none: silent
  };
  // One channel alone at -23 dBFS: -26.01 LUFS at weight 1, -24.52 at 1.41.
  const double single = -23 - 10 * std::log10(2.0);
  for (const auto& c : std::vector<Case>{{0, single},
                                         {2, single},
                                         {3, std::nullopt},
                                         {4, single + 10 * std::log10(1.41)},
                                         {5, single + 10 * std::log10(1.41)}}) {
    SCOPED_TRACE(c.channel);
    std::vector<std::string> channels(6, "0");
    channels[c.channel] =
        c.channel == 3 ? number(std::pow(10.0, -23 / 20.0)) + "*sin(2*PI*60*t)" : stepped_sine({{-23, 10}});
    write_signal(media / "surround.wav", channels, 10, "5.1");
    auto answer = analyze(harness, media / "surround.wav");
    EXPECT_EQ(answer["channels"], 6);
    if (c.expected_lufs) {
      EXPECT_NEAR(answer["integratedLufs"].get<double>(), *c.expected_lufs, 0.1);
    } else {
      EXPECT_TRUE(answer["integratedLufs"].is_null());
      EXPECT_EQ(answer["silent"], true);
    }
    EXPECT_EQ(answer["perChannel"][3]["position"], "LFE");
    EXPECT_EQ(answer["perChannel"][3]["countsInLoudness"], false);
    EXPECT_NEAR(answer["perChannel"][c.channel]["truePeakDbtp"].get<double>(), -23, 0.1);
    EXPECT_NEAR(answer["truePeakDbtp"].get<double>(), -23, 0.1);
  }
}

TEST(AnalyzeAudio, RefusesWhatItCannotMeasure) {
  TempDir media;
  CommandHarness harness;
  // A float WAV whose samples turn to NaN after one second.
  write_signal(media / "nan.wav", {"if(lt(t,1),0.5*sin(2*PI*1000*t),0/0)"}, 2, "mono", "pcm_f32le");
  make_video(media / "silent-film.mp4", {.audio_codec = std::nullopt});
  write_signal(media / "one-stream.wav", {"0"}, 1, "mono");
  struct Case {
    std::string name;
    nlohmann::json args;
    std::string says;
  };
  for (const auto& c : std::vector<Case>{
           {"NaN samples", {{"path", (media / "nan.wav").string()}}, "not numbers (NaN) or infinite, the first at 1."},
           {"no audio", {{"path", (media / "silent-film.mp4").string()}}, "has no audio stream to measure"},
           {"no second stream",
            {{"path", (media / "one-stream.wav").string()}, {"stream", 1}},
            "has no audio stream number 2"},
           {"no file", {{"path", (media / "missing.wav").string()}}, "missing.wav"},
           {"relative path", {{"path", "missing.wav"}}, "missing.wav"},
       }) {
    SCOPED_TRACE(c.name);
    const AppError error = harness.error("analyze_audio", {{"args", c.args}});
    EXPECT_NE(error.message().find(c.says), std::string::npos) << error.message();
  }
}

// A decode that stalls after its audio: stopped by the cancel signal when raised, else by a deadline that grew by
// the audio's share. Either way without figures.
TEST(AnalyzeAudio, AStalledDecodeEndsWithoutFigures) {
  TempDir media;
  // FLAC: a plain WAV is read without ffmpeg.
  write_signal(media / "a.wav", {stepped_sine({{-20, 2}})}, 2, "mono", "flac");
  const auto stalls = media / "ffmpeg-stalls";
  write_script(stalls, system_ffmpeg.string() + " \"$@\"\nexec sleep 60\n");

  CancelSignal cancel;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel.raise();
  });
  auto cancelled = media::measure_audio(stalls, (media / "a.wav").string(), 0, &cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(media::is_stopped_error(cancelled.error())) << cancelled.error().message();

  media::PcmRequest request;
  request.ffmpeg = stalls;
  request.path = (media / "a.wav").string();
  request.deadline = std::chrono::milliseconds(300);
  request.deadline_per_audio_second = std::chrono::milliseconds(200);
  request.purpose = std::string(media::meter_purpose);
  media::AudioMeter meter;
  auto timed_out = media::decode_pcm_frames(request, meter);
  ASSERT_FALSE(timed_out);
  EXPECT_NE(timed_out.error().message().find("for the audio measurement took longer than 0.3 s and its audio's share"),
            std::string::npos)
      << timed_out.error().message();
}

// A plain PCM WAV is read without ffmpeg, and measures exactly as ffmpeg's decode of it does (every figure, the
// curve and the spans); a file cut inside its data reads to its end as ffmpeg's does. Other encodings are left to
// ffmpeg.
TEST(AnalyzeAudio, APlainWavReadsAsFfmpegDecodesIt) {
  TempDir media;
  const std::string noisy = "0.3*sin(2*PI*997*t)*lt(mod(t\\,4)\\,3)+0.05*sin(2*PI*50*t)";
  struct Case {
    const char* name;
    std::vector<std::string> channels;
    const char* layout;
    const char* codec;
    bool in_process;
  };
  const Case cases[] = {
      {"s16 stereo", {noisy, "-" + noisy}, "stereo", "pcm_s16le", true},
      {"s24 mono", {noisy}, "mono", "pcm_s24le", true},
      {"s16 mono", {noisy}, "mono", "pcm_s16le", true},
      {"s32 stereo", {noisy, noisy}, "stereo", "pcm_s32le", true},
      {"f32 stereo", {noisy, "1.2*" + noisy}, "stereo", "pcm_f32le", true},
      {"s24 5.1 with its mask", {noisy, noisy, noisy, noisy, noisy, noisy}, "5.1", "pcm_s24le", true},
      {"u8 mono", {noisy}, "mono", "pcm_u8", false},
      {"f64 mono", {noisy}, "mono", "pcm_f64le", false},
  };
  const auto by_ffmpeg = [](const std::filesystem::path& file) {
    media::PcmRequest request;
    request.ffmpeg = system_ffmpeg;
    request.path = file.string();
    request.deadline = media::meter_base_deadline;
    request.purpose = std::string(media::meter_purpose);
    media::AudioMeter meter;
    auto outcome = media::decode_pcm_frames(request, meter);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    auto measured = meter.finish(file.string());
    return measured ? media::to_json(*measured).dump() : measured.error().message();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = media / (std::string(c.name) + ".wav");
    write_signal(file, c.channels, 9.5, c.layout, c.codec);
    auto read = media::measure_plain_wav(file.string(), nullptr);
    ASSERT_EQ(read.has_value(), c.in_process);
    if (!read) continue;
    ASSERT_TRUE(*read) << read->error().message();
    EXPECT_EQ(media::to_json(**read).dump(), by_ffmpeg(file));
  }
  // Cut inside its data (a download that stopped): both read what is there.
  const auto whole = media / "s16 stereo.wav";
  const auto cut = media / "cut.wav";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 3 + 1);
  auto read = media::measure_plain_wav(cut.string(), nullptr);
  ASSERT_TRUE(read && *read);
  EXPECT_NEAR((**read).duration_sec, 9.5 / 3, 0.01);
  EXPECT_EQ(media::to_json(**read).dump(), by_ffmpeg(cut));
  EXPECT_FALSE(media::measure_plain_wav((media / "s16 stereo.wav").string() + ".missing", nullptr).has_value());
  // A raised stop signal ends the reading as it ends a decode.
  CancelSignal cancel;
  cancel.raise();
  auto stopped = media::measure_plain_wav(whole.string(), &cancel);
  ASSERT_TRUE(stopped.has_value());
  ASSERT_FALSE(*stopped);
  EXPECT_TRUE(media::is_stopped_error(stopped->error())) << stopped->error().message();
}

}  // namespace
}  // namespace trackweld
