// The output check's comparison for outputs with several new audio tracks, on facts written by hand: how many
// audio streams, and each new track's length from the picture's start, counting its offset.
#include <gtest/gtest.h>

#include <functional>

#include "execution/output_check.hpp"
#include "media/ffprobe_facts.hpp"
#include "support/plan_fixture.hpp"

namespace trackweld::execution {
namespace {

// A 10 s video into Matroska with Russian (10 s, no offset), English (8 s, 1.5 s later) and one kept original.
nlohmann::json delivery(const std::string& mode, std::optional<double> cut_at_sec) {
  testing::OperationSetup setup;
  setup.output_path = "/out/ep01.mkv";
  setup.video_duration_sec = 10;
  setup.duration_mode = mode;
  setup.effective_duration_sec = 10;
  nlohmann::json op = testing::operation_json(setup);
  testing::add_audio_tracks(op,
                            {{"/in/ep01_ru.wav", "rus", "Russian", 0, true, {{"type", "copy"}}, 10},
                             {"/in/ep01_en.wav", "eng", "English", 1500, false, {{"type", "copy"}}, 8}},
                            {{0}});
  op["cutAtSec"] = cut_at_sec ? nlohmann::json(*cut_at_sec) : nlohmann::json(nullptr);
  return op;
}

MediaFacts as_planned() {
  MediaFacts facts;
  facts.video_streams = 1;
  facts.video_sec = 10;
  facts.video_start_sec = 0;
  facts.audio_streams = 3;
  facts.audio_sec = 10;
  facts.audio_ends_sec = {10.0, 9.5, 10.0};
  return facts;
}

TEST(OutputCheckTracks, EachNewTrackCountsItsOffsetAndTheOriginalsAreCounted) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change_op;
    std::function<void(MediaFacts&)> change_output;
    std::vector<CheckFinding> expected;  // detail compared too
  };
  auto none = [](nlohmann::json&) {};
  const Case cases[] = {
      {"as planned", none, [](MediaFacts&) {}, {}},
      {"the offset not applied",
       none,
       [](MediaFacts& f) { f.audio_ends_sec[1] = 8.0; },
       {{CheckProblem::AudioShort, 8.0, 9.5, "2"}}},
      {"a track too long",
       none,
       [](MediaFacts& f) { f.audio_ends_sec[0] = 11.0; },
       {{CheckProblem::AudioLong, 11.0, 10.0, "1"}}},
      {"an original lost",
       none,
       [](MediaFacts& f) {
         f.audio_streams = 2;
         f.audio_ends_sec.pop_back();
       },
       {{CheckProblem::AudioStreams, 2, 3, ""}}},
      {"a transport stream's timeline starts at 1.4 s",
       none,
       [](MediaFacts& f) {
         f.video_start_sec = 1.4;
         f.audio_ends_sec = {11.4, 10.9, 3.0};
       },
       {}},
      {"without the picture's start the timeline starts at 0",
       none,
       [](MediaFacts& f) {
         f.video_start_sec.reset();
         f.audio_ends_sec[1] = 10.9;
       },
       {{CheckProblem::AudioLong, 10.9, 9.5, "2"}}},
      {"cut: each track at most the cut",
       [](nlohmann::json& op) { op["cutAtSec"] = 9.0; },
       [](MediaFacts& f) {
         f.video_sec = 9;
         f.audio_ends_sec = {9.0, 9.0, 10.0};
       },
       {}},
      {"cut: a track that ends before the cut is still measured",
       [](nlohmann::json& op) { op["cutAtSec"] = 9.8; },
       [](MediaFacts& f) {
         f.video_sec = 9.8;
         f.audio_ends_sec = {9.8, 8.0, 9.8};
       },
       {{CheckProblem::AudioShort, 8.0, 9.5, "2"}}},
      {"a beginning dropped shortens the track",
       [](nlohmann::json& op) { op["audioTracks"][0]["offsetMs"] = -2500; },
       [](MediaFacts& f) { f.audio_ends_sec[0] = 7.5; },
       {}},
      {"a beginning dropped past the end leaves nothing",
       [](nlohmann::json& op) { op["audioTracks"][1]["offsetMs"] = -60000; },
       [](MediaFacts& f) { f.audio_ends_sec[1] = 0.0; },
       {}},
      {"an unknown end is not judged", none, [](MediaFacts& f) { f.audio_ends_sec[1].reset(); }, {}},
      {"a track without a probe is not judged",
       [](nlohmann::json& op) { op["audioTracks"][1]["audio"].erase("probe"); },
       [](MediaFacts& f) { f.audio_ends_sec[1] = 1.0; },
       {}},
      {"the original's length is not the plan's", none, [](MediaFacts& f) { f.audio_ends_sec[2] = 2.0; }, {}},
      {"without new tracks, one audio stream as always",
       [](nlohmann::json& op) {
         op.erase("audioTracks");
         op.erase("originalAudio");
       },
       [](MediaFacts& f) { f.audio_ends_sec[1] = 1.0; },
       {{CheckProblem::AudioStreams, 3, 1, ""}}},
  };
  for (const auto& c : cases) {
    nlohmann::json op_json = delivery("shortest", 10.0);
    c.change_op(op_json);
    const ReplacementOperation op = decode_operation(op_json);
    MediaFacts output = as_planned();
    c.change_output(output);
    const CheckOutcome outcome = compare_output(op, output, std::nullopt);
    ASSERT_EQ(outcome.findings.size(), c.expected.size()) << c.name << ": " << check_failure_text(outcome);
    EXPECT_EQ(outcome.status, c.expected.empty() ? CheckOutcome::Status::Passed : CheckOutcome::Status::Failed)
        << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(outcome.findings[i].problem, c.expected[i].problem) << c.name;
      EXPECT_NEAR(outcome.findings[i].actual, c.expected[i].actual, 1e-9) << c.name;
      EXPECT_NEAR(outcome.findings[i].expected, c.expected[i].expected, 1e-9) << c.name;
      EXPECT_EQ(outcome.findings[i].detail, c.expected[i].detail) << c.name;
    }
  }

  // "longest" without a cut: the tracks' own lengths.
  const ReplacementOperation longest = decode_operation(delivery("longest", std::nullopt));
  EXPECT_EQ(expected_lengths(longest, std::nullopt).track_sec, (std::vector<std::optional<double>>{10.0, 9.5}));

  MediaFacts short_track = as_planned();
  short_track.audio_ends_sec[1] = 8.0;
  short_track.audio_streams = 2;
  const CheckOutcome outcome = compare_output(decode_operation(delivery("shortest", 10.0)), short_track, {});
  EXPECT_EQ(check_failure_text(outcome),
            "Output check: the output has 2 audio streams, 3 expected; the audio track 2 (ep01_en.wav) lasts 8.0 s, "
            "9.5 s expected — its audio file may be cut short");
  // The event names the track by its place and its file, beside the older "detail", and carries what was read
  // of the output.
  const nlohmann::ordered_json described = check_json(outcome);
  EXPECT_EQ(described["problems"][0].dump(), R"({"code":"audio_streams","actual":2.0,"expected":3.0})");
  EXPECT_EQ(described["problems"][1].dump(),
            R"({"code":"audio_short","actual":8.0,"expected":9.5,"detail":"2","track":2,"file":"ep01_en.wav"})");
  EXPECT_EQ(described["facts"].dump(),
            R"({"videoStreams":1,"audioStreams":2,"subtitleStreams":0,"chapters":0,"hasTimecode":false,"streams":[]})");
}

// What ffprobe reads of a timecode reaches the event: its value, kept short.
TEST(OutputCheckTracks, TheTimecodeFfprobeNamesIsKeptWithTheFacts) {
  const auto facts_of = [](const nlohmann::json& tags) {
    return media::media_facts_from_report({{"streams", {{{"codec_type", "video"}, {"tags", tags}}}}});
  };
  EXPECT_EQ(facts_of({{"TIMECODE", "01:00:00:00"}}).timecode, "01:00:00:00");
  EXPECT_TRUE(facts_of({{"timecode", std::string(500, '1')}}).has_timecode);
  EXPECT_EQ(facts_of({{"timecode", std::string(500, '1')}}).timecode, "");
  EXPECT_FALSE(facts_of({{"timecode", ""}}).has_timecode);
  CheckOutcome passed;
  passed.facts = facts_of({{"timecode", "10:00:00;02"}});
  EXPECT_EQ(check_json(passed)["facts"]["timecode"], "10:00:00;02");
  EXPECT_FALSE(check_json(CheckOutcome{CheckOutcome::Status::Unchecked, {}, "no ffprobe"}).contains("facts"));
}

}  // namespace
}  // namespace trackweld::execution
