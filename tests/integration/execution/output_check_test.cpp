// The output check on outputs made by the real ffmpeg from generated media: what it lets through and what
// it catches. Faulty outputs are made with the operation's own argument list, changed the way the fault
// changes the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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

// An operation as the planner makes it, with the sources' real probe records.
nlohmann::json operation_json(const fs::path& video, const fs::path& audio, const fs::path& output,
                              const std::string& mode, const nlohmann::json& video_action = {{"type", "copy"}}) {
  auto video_probe = media::parse_video_probe(testing::probe_report(video));
  auto audio_probe = media::parse_audio_probe(testing::probe_report(audio));
  const double v = video_probe->duration_sec, a = audio_probe->duration_sec;
  testing::OperationSetup setup;
  setup.video_path = video.string();
  setup.audio_path = audio.string();
  setup.output_path = output.string();
  setup.duration_mode = mode;
  setup.effective_duration_sec = mode == "shortest" ? std::min(v, a) : std::max(v, a);
  setup.video_action = video_action;
  nlohmann::json op = testing::operation_json(setup);
  op["source"]["video"]["probe"] = media::to_json(*video_probe);
  op["source"]["audio"]["probe"] = media::to_json(*audio_probe);
  return op;
}

execution::ReplacementOperation operation(const fs::path& video, const fs::path& audio, const fs::path& output,
                                          const std::string& mode,
                                          const nlohmann::json& video_action = {{"type", "copy"}}) {
  return execution::decode_operation(operation_json(video, audio, output, mode, video_action));
}

std::vector<CheckProblem> problems_of(const CheckOutcome& outcome) {
  std::vector<CheckProblem> list;
  for (const auto& finding : outcome.findings) list.push_back(finding.problem);
  return list;
}

class OutputCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    testing::VideoOptions rich;
    rich.duration_sec = 8;
    rich.timecode = "01:00:00:00";
    rich.with_subtitles = true;
    rich.chapters = 2;
    testing::make_video(*dir_ / "video.mov", rich);
    // The index at the front, as a download made for streaming has it: cut short, the file still says 10 s.
    testing::run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", "sine=frequency=500:duration=10", "-c:a", "aac",
                         "-movflags", "+faststart", (*dir_ / "audio 10 s.m4a").string()});
    const auto size = fs::file_size(*dir_ / "audio 10 s.m4a");
    fs::copy_file(*dir_ / "audio 10 s.m4a", *dir_ / "cut audio.m4a");
    fs::resize_file(*dir_ / "cut audio.m4a", size / 4);
    testing::AudioOptions six;
    six.duration_sec = 6;
    testing::make_audio(*dir_ / "audio 6 s.m4a", six);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path media(const std::string& name) { return *dir_ / name; }

  static testing::TempDir* dir_;
  testing::TempDir out;
};
testing::TempDir* OutputCheck::dir_ = nullptr;

TEST_F(OutputCheck, PassesWhatThePlanMakesAndCatchesWhatAFaultLoses) {
  const nlohmann::json black = {
      {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "ultrafast"}, {"crf", 18}, {"reason", "black_frame"}};
  struct Case {
    std::string name;
    std::string audio;
    std::string mode;
    nlohmann::json video_action;
    // The change a fault makes to the operation's argument list: arguments removed, then added before the output.
    std::vector<std::string> removed, added;
    std::vector<CheckProblem> expected;
  };
  const std::vector<Case> cases = {
      {"shortest", "audio 10 s.m4a", "shortest", {{"type", "copy"}}, {}, {}, {}},
      {"longest, audio longer", "audio 10 s.m4a", "longest", {{"type", "copy"}}, {}, {}, {}},
      {"longest, audio shorter", "audio 6 s.m4a", "longest", {{"type", "copy"}}, {}, {}, {}},
      {"longest, black frames", "audio 10 s.m4a", "longest", black, {}, {}, {}},
      {"cut-off audio", "cut audio.m4a", "shortest", {{"type", "copy"}}, {}, {}, {CheckProblem::AudioShort}},
      {"subtitles dropped",
       "audio 10 s.m4a",
       "shortest",
       {{"type", "copy"}},
       {"0:s?"},
       {},
       {CheckProblem::SubtitlesLost}},
      {"chapters dropped",
       "audio 10 s.m4a",
       "shortest",
       {{"type", "copy"}},
       {},
       {"-map_chapters", "-1"},
       {CheckProblem::ChaptersLost}},
      {"timecode lost",
       "audio 10 s.m4a",
       "shortest",
       {{"type", "copy"}},
       {},
       {"-write_tmcd", "0"},
       {CheckProblem::TimecodeLost}},
      {"frames dropped",
       "audio 10 s.m4a",
       "shortest",
       {{"type", "copy"}},
       {},
       {"-bsf:v", "noise=drop=not(mod(n\\,4))*not(key)"},
       {CheckProblem::VideoPackets}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = out / (c.name + ".mov");
    auto op = operation(media("video.mov"), media(c.audio), output, c.mode, c.video_action);
    auto args = execution::build_ffmpeg_args(op);
    for (const auto& gone : c.removed) {
      auto at = std::find(args.begin(), args.end(), gone);
      ASSERT_NE(at, args.end());
      args.erase(at - 1, at + 1);  // the value and its option
    }
    args.insert(args.end() - 1, c.added.begin(), c.added.end());
    testing::run_ffmpeg(args);

    CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
    EXPECT_EQ(problems_of(outcome), c.expected) << execution::check_failure_text(outcome);
    EXPECT_EQ(outcome.status, c.expected.empty() ? CheckOutcome::Status::Passed : CheckOutcome::Status::Failed);
  }
}

TEST_F(OutputCheck, TheCutOffAudioIsNamedWithItsLengthsInTheReason) {
  const fs::path output = out / "out.mov";
  auto op = operation(media("video.mov"), media("cut audio.m4a"), output, "shortest");
  EXPECT_DOUBLE_EQ(op.audio_tracks[0].audio.probe->duration_sec, 10.0) << "the cut file still promises its full length";
  testing::run_ffmpeg(execution::build_ffmpeg_args(op));
  CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
  ASSERT_EQ(outcome.findings.size(), 1u);
  EXPECT_NEAR(outcome.findings[0].actual, 2.4, 0.3);
  EXPECT_DOUBLE_EQ(outcome.findings[0].expected, 8.0);
  const std::string text = execution::check_failure_text(outcome);
  EXPECT_TRUE(text.starts_with("Output check: the audio lasts 2.")) << text;
  EXPECT_TRUE(text.ends_with(" s, 8.0 s expected — the audio file may be cut short")) << text;
  const auto described = execution::check_json(outcome);
  EXPECT_EQ(described["status"], "failed");
  EXPECT_EQ(described["problems"][0]["code"], "audio_short");
  EXPECT_EQ(described["problems"][0]["expected"], 8.0);
}

TEST_F(OutputCheck, AMovieFileIsCheckedWithoutStartingFfprobe) {
  // Both the MOV output and the MOV source are read in process: an ffprobe that cannot start changes nothing.
  const fs::path output = out / "cut.mov";
  auto op = operation(media("video.mov"), media("cut audio.m4a"), output, "shortest");
  testing::run_ffmpeg(execution::build_ffmpeg_args(op));
  CheckOutcome outcome = execution::run_output_check(out / "no-ffprobe-here", op);
  EXPECT_EQ(problems_of(outcome), std::vector<CheckProblem>{CheckProblem::AudioShort}) << outcome.note;
}

TEST_F(OutputCheck, MatroskaIsReadByFfprobeAndCheckedAlike) {
  // Not ISO base media: the in-process reader refuses both files and ffprobe reads them, as before it.
  testing::VideoOptions options;
  options.duration_sec = 8;
  options.with_subtitles = true;
  options.chapters = 2;
  testing::make_video(out / "video.mkv", options);
  for (const auto& [audio, expected] :
       std::vector<std::pair<std::string, std::vector<CheckProblem>>>{{"audio 10 s.m4a", {}},
                                                                      {"cut audio.m4a", {CheckProblem::AudioShort}}}) {
    SCOPED_TRACE(audio);
    const fs::path output = out / ("out " + audio + ".mkv");
    auto op = operation(out / "video.mkv", media(audio), output, "shortest");
    testing::run_ffmpeg(execution::build_ffmpeg_args(op));
    CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
    EXPECT_EQ(problems_of(outcome), expected) << execution::check_failure_text(outcome);
  }
}

// Matroska keeps a timecode as a "TIMECODE" tag on the picture's track: the probe names it as the check reads it,
// so a copy that keeps it passes (its value in the facts the report reads) and one that loses it fails.
TEST_F(OutputCheck, AMatroskaTimecodeIsProbedAndCheckedAlike) {
  testing::VideoOptions options;
  options.duration_sec = 8;
  testing::make_video(out / "plain.mkv", options);
  testing::run_ffmpeg({"-i", (out / "plain.mkv").string(), "-c", "copy", "-metadata:s:v:0", "TIMECODE=01:00:00:00",
                       (out / "timecode.mkv").string()});
  auto probe = media::parse_video_probe(testing::probe_report(out / "timecode.mkv"));
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->timecode, "01:00:00:00");

  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "lost");
    const fs::path output = out / (kept ? "kept.mkv" : "lost.mkv");
    auto op = operation(out / "timecode.mkv", media("audio 10 s.m4a"), output, "shortest");
    auto args = execution::build_ffmpeg_args(op);
    if (!kept) args.insert(args.end() - 1, {"-metadata:s:v:0", "TIMECODE="});
    testing::run_ffmpeg(args);
    CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
    if (kept) {
      EXPECT_EQ(problems_of(outcome), std::vector<CheckProblem>{}) << execution::check_failure_text(outcome);
      ASSERT_TRUE(outcome.facts.has_value());
      EXPECT_EQ(outcome.facts->timecode, "01:00:00:00");
    } else {
      EXPECT_EQ(problems_of(outcome), std::vector<CheckProblem>{CheckProblem::TimecodeLost});
    }
  }
}

TEST_F(OutputCheck, AnOutputFfprobeCannotReadFailsAndAMissingFfprobeLeavesItUnchecked) {
  const fs::path output = out / "broken.mov";
  auto op = operation(media("video.mov"), media("audio 10 s.m4a"), output, "shortest");
  testing::write_file(output, "not a movie");
  CheckOutcome broken = execution::run_output_check(testing::system_ffprobe, op);
  EXPECT_EQ(problems_of(broken), std::vector<CheckProblem>{CheckProblem::Unreadable});
  EXPECT_NE(execution::check_failure_text(broken).find("cannot be read"), std::string::npos);

  CheckOutcome unchecked = execution::run_output_check(out / "no-ffprobe-here", op);
  EXPECT_EQ(unchecked.status, CheckOutcome::Status::Unchecked);
  EXPECT_NE(unchecked.note.find("spawn"), std::string::npos) << unchecked.note;
}

// The failed output is kept beside the output's name, as "<stem>.failed.<ext>"; what was at the name stays.
TEST_F(OutputCheck, ARunWithTheCutOffAudioFailsThatOperationWithTheReasonAndKeepsItsOutput) {
  testing::IsolatedHome home;
  testing::ExecutionHarness harness;
  testing::write_file(out / "cut.mov", "an earlier output");
  auto cut = operation_json(media("video.mov"), media("cut audio.m4a"), out / "cut.mov", "shortest");
  cut["id"] = "cut";
  auto whole = operation_json(media("video.mov"), media("audio 10 s.m4a"), out / "whole.mov", "shortest");
  whole["id"] = "whole";
  auto plan = testing::plan_json("plan-check", {});
  plan["operations"] = {cut, whole};
  plan["totals"]["operations"] = 2;
  harness.execute(plan);
  auto summary = harness.wait_for_completion("plan-check");
  EXPECT_EQ(summary["success"], 1);
  EXPECT_EQ(summary["failed"], 1);
  for (const auto& event : harness.events_of("plan-check")) {
    if (event.name != "trackweld://operation-completed") continue;
    const auto& payload = event.payload;
    if (payload["operationId"] == "whole") {
      EXPECT_EQ(payload["status"], "success") << payload.dump();
      EXPECT_EQ(payload["check"]["status"], "passed") << payload.dump();
      continue;
    }
    EXPECT_EQ(payload["status"], "failed");
    const std::string error = payload.value("error", "");
    EXPECT_TRUE(error.starts_with("Output check: the audio lasts 2.")) << error;
    EXPECT_NE(error.find("8.0 s expected — the audio file may be cut short"), std::string::npos) << error;
    EXPECT_EQ(payload["check"]["status"], "failed");
    EXPECT_EQ(payload["check"]["problems"][0]["code"], "audio_short");
    EXPECT_EQ(payload["outputPath"], (out / "cut.mov").string());
    EXPECT_EQ(payload["failedOutputPath"], (out / "cut.failed.mov").string());
  }
  EXPECT_EQ(testing::read_file(out / "cut.mov"), "an earlier output") << "the output's name is left as it was";
  EXPECT_EQ(problems_of(execution::run_output_check(testing::system_ffprobe,
                                                    operation(media("video.mov"), media("cut audio.m4a"),
                                                              out / "cut.failed.mov", "shortest"))),
            std::vector<CheckProblem>{CheckProblem::AudioShort})
      << "the failed output is kept for the user to look at";
  EXPECT_TRUE(testing::temporary_outputs_in(out.path()).empty());
}

}  // namespace
}  // namespace trackweld
