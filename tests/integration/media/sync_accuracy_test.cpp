// The sync detector against the truth on the corpus of tests/corpus/make-sync-corpus.sh: each dub's offset within
// 2 ms of the shift it was made with plus the codecs' own delays, measured here on their own (ffprobe's first
// decoded frame against the file's start, and a plain correlation of each file's decode with the PCM it was
// encoded from), its speed the exact fraction, and every dub of another episode refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/sync_detect.hpp"
#include "os/process.hpp"
#include "support/command_harness.hpp"
#include "support/media.hpp"

namespace trackweld::media {
namespace {

using testing::system_ffmpeg;
using testing::system_ffprobe;

std::filesystem::path corpus_folder() {
  const auto folder = std::filesystem::path(TRACKWELD_EXECUTABLE).parent_path() / "tests" / "sync-corpus";
  auto run =
      os::run_and_capture("/bin/sh",
                          {"-c", std::string(TRACKWELD_SOURCE_DIR) + "/tests/corpus/make-sync-corpus.sh \"$0\" 40",
                           folder.string()},
                          std::chrono::minutes(4));
  auto* done = std::get_if<os::CapturedRun>(&run);
  if (!done || !os::exited_cleanly(done->status)) {
    ADD_FAILURE() << "the sync corpus could not be made: " << (done ? done->stderr_text : "no shell");
  }
  return folder;
}

std::vector<float> decoded_mono(const std::filesystem::path& file) {
  auto run = os::run_and_capture(system_ffmpeg,
                                 {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar",
                                  "48000", "-f", "f32le", "-"},
                                 std::chrono::minutes(1));
  const auto& done = std::get<os::CapturedRun>(run);
  EXPECT_TRUE(os::exited_cleanly(done.status)) << done.stderr_text;
  std::vector<float> samples(done.stdout_text.size() / sizeof(float));
  std::memcpy(samples.data(), done.stdout_text.data(), samples.size() * sizeof(float));
  return samples;
}

double probed_seconds(const std::filesystem::path& file, const std::vector<std::string>& what) {
  std::vector<std::string> args = {"-v", "error"};
  args.insert(args.end(), what.begin(), what.end());
  args.insert(args.end(), {"-of", "csv=p=0", file.string()});
  auto run = os::run_and_capture(system_ffprobe, args, std::chrono::seconds(30));
  const auto& done = std::get<os::CapturedRun>(run);
  return std::stod(done.stdout_text.substr(0, done.stdout_text.find_first_of(",\n")));
}

// Where the file's first decoded sample lies on its timeline (its start is zero), in seconds: ffprobe's first
// audio frame against the file's start.
double first_sample_seconds(const std::filesystem::path& file) {
  const double start = probed_seconds(file, {"-show_entries", "format=start_time"});
  const double frame =
      probed_seconds(file, {"-select_streams", "a:0", "-show_entries", "frame=pts_time", "-read_intervals", "%+#200"});
  return frame - start;
}

// How many samples later than in `source` the sound comes in `decoded` (a plain correlation, 2 s of sound from
// the middle, over +-40 ms, refined between samples by a parabola).
double delay_samples(const std::vector<float>& source, const std::vector<float>& decoded) {
  constexpr long reach = 1920, length = 96000;
  const long from = static_cast<long>(source.size()) / 2;
  std::vector<double> score(2 * reach + 1);
  for (long lag = -reach; lag <= reach; ++lag) {
    double sum = 0.0;
    for (long i = 0; i < length; ++i) {
      const long j = from + i + lag;
      if (j >= 0 && j < static_cast<long>(decoded.size())) sum += source[from + i] * decoded[j];
    }
    score[lag + reach] = sum;
  }
  const long best = std::max_element(score.begin(), score.end()) - score.begin();
  double delta = 0.0;
  if (best > 0 && best < 2 * reach) {
    const double l = score[best - 1], c = score[best], r = score[best + 1];
    delta = 0.5 * (l - r) / (l - 2 * c + r);
  }
  return static_cast<double>(best - reach) + delta;
}

// The position on the file's timeline of the sound that sits at time 0 of the PCM it was encoded from (s).
double content_delay(const std::filesystem::path& file, const std::filesystem::path& source_pcm) {
  return first_sample_seconds(file) + delay_samples(decoded_mono(source_pcm), decoded_mono(file)) / 48000.0;
}

struct Pair {
  std::string name, video, audio, expect;
  long shift_samples;
  std::int64_t num, den;
};

std::vector<Pair> read_pairs(const std::filesystem::path& folder) {
  std::ifstream in(folder / "pairs.tsv");
  std::string line;
  std::vector<Pair> pairs;
  while (std::getline(in, line)) {
    if (line.starts_with('#') || line.starts_with("name\t")) continue;
    std::istringstream fields(line);
    Pair pair;
    std::string speed;
    std::getline(fields, pair.name, '\t');
    std::getline(fields, pair.video, '\t');
    std::getline(fields, pair.audio, '\t');
    fields >> pair.shift_samples >> speed >> pair.expect;
    pair.num = std::stoll(speed.substr(0, speed.find('/')));
    pair.den = std::stoll(speed.substr(speed.find('/') + 1));
    pairs.push_back(pair);
  }
  return pairs;
}

TEST(SyncAccuracy, EveryPairOfTheCorpusWithinTwoMillisecondsOfTheTruthAtTheExactSpeed) {
  const auto folder = corpus_folder();
  const auto pairs = read_pairs(folder);
  ASSERT_GE(pairs.size(), 20u);
  FeatureCache cache;
  // The same pairs analysed as long files are: no file keeps its whole 4 kHz stream, the windows decode their
  // parts again (a seek each).
  FeatureCache by_parts(std::size_t{64} << 20, 0.0);
  // Each file's own delay: where the sound of the PCM it was made from lands on its timeline.
  std::map<std::string, double> delays;
  auto delay_of = [&](const std::string& file, const std::string& pcm) {
    if (!delays.contains(file)) delays[file] = content_delay(folder / file, folder / pcm);
    return delays[file];
  };
  std::printf("%-16s %-13s %-9s %12s %12s %9s %9s %-9s %5s %7s\n", "pair", "verdict", "speed", "truth ms", "found ms",
              "error ms", "in parts", "fraction", "conf", "spread");
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    auto found =
        detect_sync({system_ffmpeg, (folder / pair.video).string(), (folder / pair.audio).string()}, cache, nullptr);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(sync_status_text(found->status), pair.expect);
    auto long_form =
        detect_sync({system_ffmpeg, (folder / pair.video).string(), (folder / pair.audio).string()}, by_parts, nullptr);
    ASSERT_TRUE(long_form) << long_form.error().message();
    EXPECT_EQ(sync_status_text(long_form->status), pair.expect) << "decoded in parts";
    if (pair.expect != "matched" && pair.expect != "unsure") {
      EXPECT_FALSE(found->offset_ms.has_value());
      std::printf("%-16s %-13s\n", pair.name.c_str(), std::string(sync_status_text(found->status)).c_str());
      continue;
    }
    const std::string stem = pair.audio.substr(0, pair.audio.rfind('.'));
    const std::string video_pcm = pair.video.starts_with("ep1") ? "ep1.mix.wav" : "ep2.mix.wav";
    // The late video holds the same mix as ep1.mkv in FLAC, half a second after its picture: that half second is in
    // the shift already, so only the codec's delay is measured there.
    const double video_delay = pair.video == "ep1-late.mkv"
                                   ? delay_of(pair.video, video_pcm) - first_sample_seconds(folder / pair.video)
                                   : delay_of(pair.video, video_pcm);
    const double speed = static_cast<double>(pair.num) / static_cast<double>(pair.den);
    const double truth_ms = (static_cast<double>(pair.shift_samples) / 48000.0 + video_delay -
                             speed * delay_of(pair.audio, stem + ".src.wav")) *
                            1000.0;
    ASSERT_TRUE(found->offset_ms.has_value());
    ASSERT_TRUE(found->speed.has_value());
    const bool is_exact =
        std::ranges::any_of(exact_speeds(), [&](const ExactSpeed& s) { return s.num * pair.den == pair.num * s.den; });
    if (is_exact) {
      ASSERT_TRUE(found->exact_speed.has_value());
      EXPECT_EQ(found->exact_speed->num * pair.den, pair.num * found->exact_speed->den);
    } else {
      // A drift of its own is measured to 10 ppm.
      EXPECT_FALSE(found->exact_speed.has_value());
      EXPECT_NEAR(*found->speed, speed, 10e-6);
    }
    EXPECT_NEAR(*found->offset_ms, truth_ms, 2.0);
    ASSERT_TRUE(long_form->offset_ms.has_value());
    EXPECT_NEAR(*long_form->offset_ms, truth_ms, 2.0) << "decoded in parts";
    EXPECT_EQ(long_form->exact_speed.has_value(), found->exact_speed.has_value()) << "decoded in parts";
    if (!is_exact) {
      EXPECT_NEAR(*long_form->speed, speed, 10e-6) << "decoded in parts";
    }
    std::printf("%-16s %-13s %-9s %12.3f %12.3f %+9.3f %+9.3f %-9s %5.2f %7.3f %s\n", pair.name.c_str(),
                std::string(sync_status_text(found->status)).c_str(),
                (std::to_string(pair.num) + "/" + std::to_string(pair.den)).c_str(), truth_ms, *found->offset_ms,
                *found->offset_ms - truth_ms, *long_form->offset_ms - truth_ms, found->refined ? "refined" : "4 kHz",
                found->confidence, found->spread_ms, found->speed_label.c_str());
  }
  // Every file was decoded once, whatever the number of pairs it is in.
  std::set<std::string> files;
  for (const auto& pair : pairs) {
    files.insert(pair.video);
    files.insert(pair.audio);
  }
  EXPECT_EQ(cache.decodes(), files.size());
  // A file analysed as a long one keeps only its head, length and level: nothing that grows with its length.
  auto source = feature_source(system_ffmpeg, (folder / "ep1.mkv").string());
  ASSERT_TRUE(source);
  auto kept = by_parts.get(*source, nullptr);
  ASSERT_TRUE(kept);
  EXPECT_TRUE((*kept)->samples.empty() && (*kept)->coarse.empty());
  EXPECT_EQ((*kept)->bytes(), (*kept)->head.size() * sizeof(std::int16_t));
  EXPECT_NEAR((*kept)->seconds(), 40.0, 0.5);
}

TEST(DetectSyncCommand, AnswersSeveralAnalysesAtOnceAsTheDetectorDoesAlone) {
  const auto folder = corpus_folder();
  testing::CommandHarness harness;
  const std::vector<std::pair<std::string, std::string>> pairs = {{"ep1.mkv", "d-flac.flac"},
                                                                  {"ep1.mkv", "d-ac3.ac3"},
                                                                  {"ep2.mp4", "d-mono22.flac"},
                                                                  {"ep2.mp4", "d-flac.flac"}};
  std::vector<nlohmann::ordered_json> answers(pairs.size());
  {
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      callers.emplace_back([&, i] {
        answers[i] = harness.ok("detect_sync", {{"args",
                                                 {{"videoPath", (folder / pairs[i].first).string()},
                                                  {"audioPath", (folder / pairs[i].second).string()}}}});
      });
    }
  }
  FeatureCache alone;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(pairs[i].second + " against " + pairs[i].first);
    auto expected =
        detect_sync({system_ffmpeg, (folder / pairs[i].first).string(), (folder / pairs[i].second).string()}, alone,
                    nullptr);
    ASSERT_TRUE(expected);
    EXPECT_EQ(answers[i], to_json(*expected));
  }
  EXPECT_EQ(answers[0]["status"], "matched");
  EXPECT_EQ(answers[1]["speedLabel"], "25 \u2192 23.976");
  EXPECT_EQ(answers[1]["speedFraction"], "1001/960");
  EXPECT_NEAR(answers[1]["speed"].get<double>(), 1.042708, 1e-6);
  // No offset and no speed without a match.
  EXPECT_EQ(answers[3]["status"], "no_match");
  for (const char* key : {"offsetMs", "speed", "speedLabel", "speedFraction"}) EXPECT_FALSE(answers[3].contains(key));
  for (const char* key : {"confidence", "spreadMs"}) EXPECT_TRUE(answers[3].contains(key));

  const AppError missing = harness.error(
      "detect_sync",
      {{"args", {{"videoPath", (folder / "none.mkv").string()}, {"audioPath", (folder / "d-flac.flac").string()}}}});
  EXPECT_EQ(missing.kind(), ErrorKind::Probe);
}

// A speed of 1001/1000 is named by the picture it is conformed to: the same dub is "24 → 23.976" under a 23.976
// picture, "30 → 29.97" under a 29.97 one, "60 → 59.94" under a 59.94 one; the command reads the picture's rate.
TEST(DetectSyncCommand, NamesAThousandthSpeedByThePicturesFrameRate) {
  struct Case {
    std::int64_t num, den;
    double fps;
    const char* label;
  };
  for (const Case& c : {Case{1001, 1000, 24000.0 / 1001, "24 \u2192 23.976"}, Case{1001, 1000, 0.0, "24 \u2192 23.976"},
                        Case{1001, 1000, 30000.0 / 1001, "30 \u2192 29.97"}, Case{1001, 1000, 30.0, "30 \u2192 29.97"},
                        Case{1001, 1000, 60000.0 / 1001, "60 \u2192 59.94"}, Case{1000, 1001, 29.97, "29.97 \u2192 30"},
                        Case{1000, 1001, 24.0, "23.976 \u2192 24"}, Case{1001, 960, 30000.0 / 1001, "25 \u2192 23.976"},
                        Case{25, 24, 60.0, "25 \u2192 24"}}) {
    const auto& speeds = exact_speeds();
    const auto speed = std::find_if(speeds.begin(), speeds.end(),
                                    [&](const ExactSpeed& s) { return s.num == c.num && s.den == c.den; });
    ASSERT_NE(speed, speeds.end());
    EXPECT_EQ(exact_speed_label(*speed, c.fps), c.label) << c.num << "/" << c.den << " at " << c.fps;
  }

  const auto folder = corpus_folder();
  testing::CommandHarness harness;
  const auto scratch = std::filesystem::path(::testing::TempDir()) / "sync-picture-rates";
  std::filesystem::create_directories(scratch);
  for (const auto& [rate, label] : std::vector<std::pair<std::string, std::string>>{
           {"24000/1001", "24 \u2192 23.976"}, {"30000/1001", "30 \u2192 29.97"}, {"60000/1001", "60 \u2192 59.94"}}) {
    SCOPED_TRACE(rate);
    const auto video = scratch / ("ep2-" + rate.substr(0, 2) + ".mp4");
    auto made = os::run_and_capture(system_ffmpeg, {"-nostdin",    "-v",
                                                    "error",       "-y",
                                                    "-f",          "lavfi",
                                                    "-i",          "color=c=0x204060:s=64x36:r=" + rate + ":d=40",
                                                    "-i",          (folder / "ep2.mp4").string(),
                                                    "-map",        "0:v",
                                                    "-map",        "1:a",
                                                    "-c:v",        "libx264",
                                                    "-preset",     "ultrafast",
                                                    "-c:a",        "copy",
                                                    video.string()},
                                    std::chrono::minutes(1));
    ASSERT_TRUE(std::holds_alternative<os::CapturedRun>(made) &&
                os::exited_cleanly(std::get<os::CapturedRun>(made).status));
    const auto answer =
        harness.ok("detect_sync",
                   {{"args", {{"videoPath", video.string()}, {"audioPath", (folder / "d-mono22.flac").string()}}}});
    EXPECT_EQ(answer["status"], "matched");
    EXPECT_EQ(answer["speedFraction"], "1001/1000");
    EXPECT_EQ(answer["speedLabel"], label);
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace trackweld::media
