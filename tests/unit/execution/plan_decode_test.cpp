#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

#include "core/json_decode.hpp"
#include "execution/plan.hpp"
#include "support/plan_fixture.hpp"

namespace trackweld::execution {
namespace {

using Json = nlohmann::json;

Json sample_args() { return testing::execute_plan_arguments(testing::plan_json("plan-1", {{}}))["args"]; }
Json& first_op(Json& args) { return args["plan"]["operations"][0]; }
// The output's four keys at once, agreeing unless a case makes them disagree.
void set_output(Json& args, const std::string& folder, const std::string& filename, const std::string& container,
                std::optional<std::string> full_path = std::nullopt) {
  first_op(args)["output"] = {{"folder", folder},
                              {"filename", filename},
                              {"fullPath", full_path.value_or(folder + "/" + filename)},
                              {"container", container}};
}

TEST(PlanDecode, PlannerPlanDecodesWithEveryValueTheRunnerReads) {
  Json args = sample_args();
  first_op(args)["videoAction"] = {
      {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "ultrafast"}, {"crf", 18}, {"reason", "black_frame"}};
  first_op(args)["audioAction"] = {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 256}};
  first_op(args)["effectiveDurationSec"] = 12;  // an integer reads as a number
  ExecutePlanArgs decoded = decode_execute_plan_args(args);
  ASSERT_EQ(decoded.plan.operations.size(), 1u);
  const auto& op = decoded.plan.operations[0];
  EXPECT_EQ(decoded.plan.id, "plan-1");
  EXPECT_EQ(op.source.video.path, "/media/in video.mp4");
  // The one pair is a list of one track, untagged.
  ASSERT_EQ(op.audio_tracks.size(), 1u);
  EXPECT_EQ(op.audio_tracks[0].audio.path, "/media/new audio.m4a");
  EXPECT_EQ(op.audio_tracks[0].language, std::nullopt);
  EXPECT_FALSE(op.names_audio_streams());
  EXPECT_EQ(op.output.full_path, "/media/out/result.mp4");
  EXPECT_EQ(op.output.filename, "result.mp4");
  EXPECT_EQ(op.effective_duration_sec, 12.0);
  ASSERT_TRUE(op.source.video.probe.has_value());
  EXPECT_EQ(op.source.video.probe->duration_sec, 1.0);
  auto* re_encode = std::get_if<VideoReEncode>(&op.video_action);
  ASSERT_NE(re_encode, nullptr);
  EXPECT_EQ(re_encode->crf, 18u);
  // A plan in the older format: the pad and the cut are derived from the reason and the lengths.
  EXPECT_EQ(re_encode->pad_mode, PadMode::Black);
  EXPECT_EQ(re_encode->pad_sec, 11.0);
  EXPECT_EQ(op.cut_at_sec, std::optional<double>(12.0));
  auto* transcode = std::get_if<AudioTranscode>(&op.audio_tracks[0].audio_action);
  ASSERT_NE(transcode, nullptr);
  EXPECT_EQ(transcode->bitrate_kbps, 256u);
}

// The plan kept beside the benchmarks, the reference shape of a planner's plan, decodes as it is.
TEST(PlanDecode, TheExamplePlanDecodes) {
  std::ifstream file(std::filesystem::path(TRACKWELD_SOURCE_DIR) / "bench/example-plan.json");
  ASSERT_TRUE(file) << "bench/example-plan.json";
  const auto plan = decode_execute_plan_args(Json::parse(file)["args"]).plan;
  ASSERT_EQ(plan.operations.size(), 1u);
  EXPECT_EQ(plan.operations[0].output.full_path, "/tmp/trackweld-example/Promo_voiceover.mp4");
}

struct Mutation {
  const char* name;
  std::function<void(Json& args)> change;
  bool decodes;
};

TEST(PlanDecode, FormatRules) {
  const Mutation cases[] = {
      {"unknown top-level key dropped", [](Json& a) { a["plan"]["extra"] = {{"x", 1}}; }, true},
      {"unknown key in an operation dropped", [](Json& a) { first_op(a)["surprise"] = true; }, true},
      {"missing warnings", [](Json& a) { a["plan"].erase("warnings"); }, false},
      {"warnings null (any value)", [](Json& a) { a["plan"]["warnings"] = nullptr; }, true},
      {"missing settingsSnapshot", [](Json& a) { a["plan"].erase("settingsSnapshot"); }, false},
      {"another schemaVersion", [](Json& a) { a["plan"]["schemaVersion"] = "9.9"; }, false},
      {"schemaVersion as a number", [](Json& a) { a["plan"]["schemaVersion"] = 1.0; }, false},
      {"id null", [](Json& a) { a["plan"]["id"] = nullptr; }, false},
      {"taskIndex 1.5", [](Json& a) { first_op(a)["taskIndex"] = 1.5; }, false},
      {"taskIndex -1", [](Json& a) { first_op(a)["taskIndex"] = -1; }, false},
      {"taskIndex 2.0", [](Json& a) { first_op(a)["taskIndex"] = Json::parse("2.0"); }, false},
      {"taskIndex 2e0", [](Json& a) { first_op(a)["taskIndex"] = Json::parse("2e0"); }, false},
      {"taskIndex 4294967295", [](Json& a) { first_op(a)["taskIndex"] = 4294967295u; }, true},
      {"taskIndex 4294967296", [](Json& a) { first_op(a)["taskIndex"] = 4294967296u; }, false},
      {"totals.operations as text", [](Json& a) { a["plan"]["totals"]["operations"] = "1"; }, false},
      {"video probe null", [](Json& a) { first_op(a)["source"]["video"]["probe"] = nullptr; }, true},
      {"video probe absent", [](Json& a) { first_op(a)["source"]["video"].erase("probe"); }, true},
      {"video probe missing durationSec", [](Json& a) { first_op(a)["source"]["video"]["probe"].erase("durationSec"); },
       false},
      // A probe rides along as the UI holds it: only the keys the output check reads are checked.
      {"audio probe given a video probe",
       [](Json& a) { first_op(a)["source"]["audio"]["probe"] = first_op(a)["source"]["video"]["probe"]; }, true},
      {"video probe without fps", [](Json& a) { first_op(a)["source"]["video"]["probe"].erase("fps"); }, false},
      {"video probe with an unread key of another type",
       [](Json& a) { first_op(a)["source"]["video"]["probe"]["width"] = "wide"; }, true},
      {"enabled absent", [](Json& a) { first_op(a)["source"]["video"].erase("enabled"); }, true},
      {"enabled null", [](Json& a) { first_op(a)["source"]["video"]["enabled"] = nullptr; }, false},
      {"errorReason null", [](Json& a) { first_op(a)["source"]["audio"]["errorReason"] = nullptr; }, true},
      {"errorReason a number", [](Json& a) { first_op(a)["source"]["audio"]["errorReason"] = 3; }, false},
      {"optional progress null", [](Json& a) { first_op(a)["progress"] = nullptr; }, true},
      {"copy with leftovers", [](Json& a) { first_op(a)["videoAction"] = {{"type", "copy"}, {"crf", "x"}}; }, true},
      {"video action without type", [](Json& a) { first_op(a)["videoAction"] = Json::object(); }, false},
      {"unknown video action", [](Json& a) { first_op(a)["videoAction"] = {{"type", "Copy"}}; }, false},
      {"re_encode without reason",
       [](Json& a) {
         first_op(a)["videoAction"] = {{"type", "re_encode"}, {"codec", "libx264"}, {"preset", "fast"}, {"crf", 18}};
       },
       false},
      {"re_encode crf 18.0",
       [](Json& a) {
         first_op(a)["videoAction"] = {{"type", "re_encode"},
                                       {"codec", "libx264"},
                                       {"preset", "fast"},
                                       {"crf", Json::parse("18.0")},
                                       {"reason", "freeze_frame"}};
       },
       false},
      {"fields nothing reads may be left out",
       [](Json& a) {
         first_op(a).erase("longestExtensionMode");
         first_op(a).erase("keepNonAudioStreams");
       },
       true},
      {"re_encode with its pad and no reason",
       [](Json& a) {
         first_op(a)["videoAction"] = {{"type", "re_encode"}, {"codec", "libx264"}, {"preset", "fast"},
                                       {"crf", 18},           {"padMode", "black"}, {"padSec", 2.5}};
       },
       true},
      {"padMode of another spelling",
       [](Json& a) {
         first_op(a)["videoAction"] = {{"type", "re_encode"}, {"codec", "libx264"}, {"preset", "fast"},
                                       {"crf", 18},           {"padMode", "Black"}, {"padSec", 2.5}};
       },
       false},
      {"padMode without padSec",
       [](Json& a) {
         first_op(a)["videoAction"] = {
             {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "fast"}, {"crf", 18}, {"padMode", "clone"}};
       },
       false},
      {"cutAtSec null (no cut)", [](Json& a) { first_op(a)["cutAtSec"] = nullptr; }, true},
      {"cutAtSec as text", [](Json& a) { first_op(a)["cutAtSec"] = "5"; }, false},
      {"transcode without bitrateKbps",
       [](Json& a) { first_op(a)["audioAction"] = {{"type", "transcode"}, {"codec", "aac"}}; }, false},
      {"container of another spelling", [](Json& a) { first_op(a)["output"]["container"] = "MKV"; }, false},
      {"container without a muxer", [](Json& a) { first_op(a)["output"]["container"] = "avi"; }, false},
      {"container missing", [](Json& a) { first_op(a)["output"].erase("container"); }, false},
      {"container webm", [](Json& a) { set_output(a, "/o", "x.webm", "webm"); }, true},
      {"container m2ts", [](Json& a) { set_output(a, "/o", "x.m2ts", "m2ts"); }, true},
      {"transcode to opus",
       [](Json& a) { first_op(a)["audioAction"] = {{"type", "transcode"}, {"codec", "opus"}, {"bitrateKbps", 160}}; },
       true},
      {"transcode to opus without a bitrate",
       [](Json& a) { first_op(a)["audioAction"] = {{"type", "transcode"}, {"codec", "opus"}}; }, false},
      {"transcode to flac without a bitrate",
       [](Json& a) { first_op(a)["audioAction"] = {{"type", "transcode"}, {"codec", "flac"}}; }, true},
      {"transcode to a codec the builder does not know",
       [](Json& a) { first_op(a)["audioAction"] = {{"type", "transcode"}, {"codec", "mp3"}, {"bitrateKbps", 192}}; },
       false},
      {"streamPlan null (none)", [](Json& a) { first_op(a)["streamPlan"] = nullptr; }, true},
      {"streamPlan in full",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles",
                                       {{{"index", 0}, {"action", "copy"}},
                                        {{"index", 1}, {"action", "convert"}, {"codec", "ass"}},
                                        {{"index", 2}, {"action", "drop"}}}},
                                      {"attachments", "copy"},
                                      {"dataStreams", "drop"}};
       },
       true},
      {"streamPlan not an object", [](Json& a) { first_op(a)["streamPlan"] = Json::array(); }, false},
      {"streamPlan without attachments", [](Json& a) { first_op(a)["streamPlan"] = {{"subtitles", Json::array()}}; },
       false},
      {"streamPlan without subtitles", [](Json& a) { first_op(a)["streamPlan"] = {{"attachments", "drop"}}; }, false},
      {"attachments of another word",
       [](Json& a) { first_op(a)["streamPlan"] = {{"subtitles", Json::array()}, {"attachments", "keep"}}; }, false},
      {"dataStreams of another word",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles", Json::array()}, {"attachments", "drop"}, {"dataStreams", 1}};
       },
       false},
      {"subtitle action unknown",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles", {{{"index", 0}, {"action", "burn"}}}}, {"attachments", "drop"}};
       },
       false},
      {"convert without a codec",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles", {{{"index", 0}, {"action", "convert"}}}}, {"attachments", "drop"}};
       },
       false},
      {"convert to a codec the builder does not know",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles", {{{"index", 0}, {"action", "convert"}, {"codec", "dvdsub"}}}},
                                      {"attachments", "drop"}};
       },
       false},
      {"a misspelt codec beside a copy",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles", {{{"index", 0}, {"action", "copy"}, {"codec", "SRT"}}}},
                                      {"attachments", "drop"}};
       },
       false},
      {"subtitle index -1",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles", {{{"index", -1}, {"action", "copy"}}}}, {"attachments", "drop"}};
       },
       false},
      {"a subtitle listed twice",
       [](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles",
                                       {{{"index", 1}, {"action", "copy"}}, {{"index", 1}, {"action", "drop"}}}},
                                      {"attachments", "drop"}};
       },
       false},
      {"operations not a list", [](Json& a) { a["plan"]["operations"] = Json::object(); }, false},
      {"an operation not an object", [](Json& a) { a["plan"]["operations"][0] = 1; }, false},
      {"empty operation list decodes", [](Json& a) { a["plan"]["operations"] = Json::array(); }, true},
  };
  for (const auto& c : cases) {
    Json args = sample_args();
    c.change(args);
    bool decoded = true;
    try {
      decode_execute_plan_args(args);
    } catch (const decode::DecodeError&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, c.decodes) << c.name;
  }
}

// The dubbing keys: read as written, and then the whole list of tracks (a plan without them has its one pair as
// the only, untagged, track); every fault is refused with the place and the key.
TEST(PlanDecode, AudioTracksAndKeptOriginals) {
  Json args = sample_args();
  EXPECT_FALSE(decode_execute_plan_args(args).plan.operations[0].names_audio_streams());
  testing::add_audio_tracks(
      first_op(args),
      {{"/in/ep01_ru.wav", "rus", "Russian", -60000, true},
       {"/in/ep01_en.wav", "eng", std::nullopt, 60000, false, {{"type", "transcode"}, {"codec", "flac"}}}},
      {{2, {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 192}}}, {0}});
  first_op(args)["audioTracks"][1]["title"] = nullptr;  // null is none, as everywhere
  const auto op = decode_execute_plan_args(args).plan.operations[0];
  ASSERT_EQ(op.audio_tracks.size(), 2u);
  EXPECT_EQ(op.audio_tracks[0].audio.path, "/in/ep01_ru.wav");
  EXPECT_EQ(op.audio_tracks[0].language, "rus");
  EXPECT_EQ(op.audio_tracks[0].title, "Russian");
  EXPECT_EQ(op.audio_tracks[0].offset_ms, -60000);
  EXPECT_TRUE(op.audio_tracks[0].is_default);
  EXPECT_TRUE(std::holds_alternative<AudioCopy>(op.audio_tracks[0].audio_action));
  EXPECT_EQ(op.audio_tracks[1].title, std::nullopt);
  EXPECT_EQ(op.audio_tracks[1].offset_ms, 60000);
  EXPECT_FALSE(op.audio_tracks[1].is_default);
  EXPECT_EQ(std::get<AudioTranscode>(op.audio_tracks[1].audio_action).codec, "flac");
  ASSERT_EQ(op.original_audio.size(), 2u);
  EXPECT_EQ(op.original_audio[0].index, 2u);
  EXPECT_EQ(std::get<AudioTranscode>(op.original_audio[0].audio_action).bitrate_kbps, 192u);
  EXPECT_EQ(op.original_audio[1].index, 0u);
  EXPECT_TRUE(op.names_audio_streams());
  EXPECT_EQ(input_paths(op).size(), 3u);
  EXPECT_EQ(*input_paths(op)[2], "/in/ep01_en.wav");

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* refusal;  // none: it decodes
  };
  auto track = [](Json& a) -> Json& { return first_op(a)["audioTracks"][0]; };
  const Case cases[] = {
      {"audioTracks null is none", [](Json& a) { first_op(a)["audioTracks"] = nullptr; }, nullptr},
      {"originalAudio empty keeps none", [](Json& a) { first_op(a)["originalAudio"] = Json::array(); }, nullptr},
      {"no title", [&](Json& a) { track(a).erase("title"); }, nullptr},
      {"audioTracks empty", [](Json& a) { first_op(a)["audioTracks"] = Json::array(); },
       "in plan.operations[0]: `audioTracks` is empty: at least one track is needed"},
      {"audioTracks an object", [](Json& a) { first_op(a)["audioTracks"] = Json::object(); },
       "in plan.operations[0]: invalid type for `audioTracks`: a map, expected a sequence"},
      {"offset a fraction", [&](Json& a) { track(a)["offsetMs"] = 500.5; },
       "in plan.operations[0].audioTracks[0]: invalid type for `offsetMs`: floating point `500.5`, expected an "
       "integer"},
      {"offset 500.0", [&](Json& a) { track(a)["offsetMs"] = Json::parse("500.0"); },
       "in plan.operations[0].audioTracks[0]: invalid type for `offsetMs`: floating point `500.0`, expected an "
       "integer"},
      {"offset as text", [&](Json& a) { track(a)["offsetMs"] = "500"; },
       "in plan.operations[0].audioTracks[0]: invalid type for `offsetMs`: a string, expected an integer"},
      {"offset above the range", [&](Json& a) { track(a)["offsetMs"] = 60001; },
       "in plan.operations[0].audioTracks[0]: `offsetMs`: 60001 is outside -60000..60000"},
      {"offset below the range", [&](Json& a) { track(a)["offsetMs"] = -60001; },
       "in plan.operations[0].audioTracks[0]: `offsetMs`: -60001 is outside -60000..60000"},
      {"offset far past 64 bits", [&](Json& a) { track(a)["offsetMs"] = 18446744073709551615u; },
       "in plan.operations[0].audioTracks[0]: `offsetMs`: 18446744073709551615 is outside -60000..60000"},
      {"offset missing", [&](Json& a) { track(a).erase("offsetMs"); },
       "in plan.operations[0].audioTracks[0]: missing field `offsetMs`"},
      {"default missing", [&](Json& a) { track(a).erase("default"); },
       "in plan.operations[0].audioTracks[0]: missing field `default`"},
      {"language missing", [&](Json& a) { track(a).erase("language"); },
       "in plan.operations[0].audioTracks[0]: missing field `language`"},
      {"language empty", [&](Json& a) { track(a)["language"] = ""; },
       "in plan.operations[0].audioTracks[0]: `language` is empty (\"und\" names no language)"},
      {"audio without a path", [&](Json& a) { track(a)["audio"].erase("path"); },
       "in plan.operations[0].audioTracks[0].audio: missing field `path`"},
      {"unknown codec", [&](Json& a) { track(a)["audioAction"] = {{"type", "transcode"}, {"codec", "mp3"}}; },
       "in plan.operations[0].audioTracks[0].audioAction: `codec`: unknown variant `mp3`, expected one of `aac`, "
       "`flac`, `opus`"},
      {"original index negative", [](Json& a) { first_op(a)["originalAudio"][0]["index"] = -1; },
       "in plan.operations[0].originalAudio[0]: invalid type for `index`: integer `-1`, expected u32"},
      {"original without an action", [](Json& a) { first_op(a)["originalAudio"][0].erase("audioAction"); },
       "in plan.operations[0].originalAudio[0]: missing field `audioAction`"},
      {"original listed twice", [](Json& a) { first_op(a)["originalAudio"][1]["index"] = 2; },
       "in plan.operations[0]: `originalAudio`: audio stream 2 is listed twice"},
  };
  for (const auto& c : cases) {
    Json changed = args;
    c.change(changed);
    try {
      decode_execute_plan_args(changed);
      EXPECT_EQ(c.refusal, nullptr) << c.name << ": decoded";
    } catch (const decode::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal ? c.refusal : "(decodes)") << c.name;
    }
  }
}

TEST(PlanDecode, RefusalNamesThePlaceOfTheFault) {
  Json args = sample_args();
  first_op(args)["source"]["video"].erase("path");
  try {
    decode_execute_plan_args(args);
    FAIL() << "decoded";
  } catch (const decode::DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), "in plan.operations[0].source.video: missing field `path`");
  }
}

TEST(PlanDecode, AnUnknownChoiceIsRefusedWithItsKeyAndTheChoices) {
  struct Case {
    std::function<void(Json&)> change;
    const char* refusal;
  };
  const Case cases[] = {
      {[](Json& a) { first_op(a)["output"]["container"] = "avi"; },
       "in plan.operations[0].output: `container`: unknown variant `avi`, expected one of `mp4`, `m4v`, `mov`, `mkv`, "
       "`webm`, `ts`, `m2ts`, `mts`"},
      {[](Json& a) { first_op(a)["audioAction"] = {{"type", "transcode"}, {"codec", "mp3"}, {"bitrateKbps", 192}}; },
       "in plan.operations[0].audioAction: `codec`: unknown variant `mp3`, expected one of `aac`, `flac`, `opus`"},
      {[](Json& a) {
         first_op(a)["streamPlan"] = {{"subtitles",
                                       {{{"index", 0}, {"action", "copy"}}, {{"index", 3}, {"action", "burn"}}}},
                                      {"attachments", "drop"}};
       },
       "in plan.operations[0].streamPlan.subtitles[1]: `action`: unknown variant `burn`, expected one of `copy`, "
       "`convert`, `drop`"},
      {[](Json& a) { a["plan"]["schemaVersion"] = "2.0"; },
       "in plan: `schemaVersion`: this plan is written in format \"2.0\", which this version does not read (it reads "
       "\"1.0\")"},
  };
  for (const auto& c : cases) {
    Json args = sample_args();
    c.change(args);
    try {
      decode_execute_plan_args(args);
      ADD_FAILURE() << "decoded: " << c.refusal;
    } catch (const decode::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
  }
  // What a kept plan says is read back as written.
  Json args = sample_args();
  set_output(args, "/media/out", "result.mkv", "mkv");
  first_op(args)["streamPlan"] = {
      {"subtitles", {{{"index", 2}, {"action", "convert"}, {"codec", "srt"}}, {{"index", 0}, {"action", "drop"}}}},
      {"attachments", "copy"}};
  const auto op = decode_execute_plan_args(args).plan.operations[0];
  EXPECT_EQ(op.output.container->name, "mkv");
  ASSERT_TRUE(op.stream_plan.has_value());
  ASSERT_EQ(op.stream_plan->subtitles.size(), 2u);
  EXPECT_EQ(op.stream_plan->subtitles[0].index, 2u);
  EXPECT_EQ(op.stream_plan->subtitles[0].codec, "srt");
  EXPECT_EQ(op.stream_plan->subtitles[1].action, SubtitleAction::Drop);
  EXPECT_EQ(op.stream_plan->kept_subtitles(), 1u);
  EXPECT_TRUE(op.stream_plan->copy_attachments);
  EXPECT_FALSE(op.stream_plan->copy_data_streams);
}

// A plan whose output keys tell of different files, or whose lengths and rates are past sense, is refused with
// the place, the key and the allowed range; the planner's own values, up to each bound, decode.
TEST(PlanDecode, ContradictionsAndNumbersPastTheirRangeAreRefusedByName) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* refusal;  // none: it decodes
  };
  auto video_probe = [](Json& a) -> Json& { return first_op(a)["source"]["video"]["probe"]; };
  auto re_encode = [](Json& a, Json pad_sec) {
    first_op(a)["videoAction"] = {{"type", "re_encode"}, {"codec", "libx264"}, {"preset", "ultrafast"},
                                  {"crf", 18},           {"padMode", "clone"}, {"padSec", pad_sec}};
  };
  auto transcode = [](Json& a, Json bitrate) {
    first_op(a)["audioAction"] = {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", bitrate}};
  };
  const Case cases[] = {
      // The output's keys, as the planner joins them.
      {"every container with its own extension", [](Json& a) { set_output(a, "/o", "x.m4v", "m4v"); }, nullptr},
      {"mts is not ts", [](Json& a) { set_output(a, "/o", "x.mts", "mts"); }, nullptr},
      {"an extension in capitals", [](Json& a) { set_output(a, "/o", "Take.MP4", "mp4"); }, nullptr},
      {"a folder with a trailing slash", [](Json& a) { set_output(a, "/o/", "x.mp4", "mp4", "/o/x.mp4"); }, nullptr},
      {"the root folder", [](Json& a) { set_output(a, "/", "x.mp4", "mp4", "/x.mp4"); }, nullptr},
      {"a name that is all extension", [](Json& a) { set_output(a, "/o", ".mp4", "mp4"); }, nullptr},
      {"fullPath of another file", [](Json& a) { set_output(a, "/o", "other.mp4", "mp4", "/o/result.mkv"); },
       "in plan.operations[0].output: `fullPath`: \"/o/result.mkv\" is not `folder` joined with `filename`, "
       "\"/o/other.mp4\""},
      {"fullPath in another folder", [](Json& a) { set_output(a, "/o", "x.mp4", "mp4", "/p/x.mp4"); },
       "in plan.operations[0].output: `fullPath`: \"/p/x.mp4\" is not `folder` joined with `filename`, "
       "\"/o/x.mp4\""},
      {"container against the extension", [](Json& a) { set_output(a, "/o", "x.mkv", "mp4"); },
       "in plan.operations[0].output: `container`: `mp4` contradicts the file name \"x.mkv\", expected its "
       "extension to be `.mp4`"},
      {"m4v is a container of its own", [](Json& a) { set_output(a, "/o", "x.mp4", "m4v"); },
       "in plan.operations[0].output: `container`: `m4v` contradicts the file name \"x.mp4\", expected its "
       "extension to be `.m4v`"},
      {"no extension", [](Json& a) { set_output(a, "/o", "x", "mkv"); },
       "in plan.operations[0].output: `container`: `mkv` contradicts the file name \"x\", expected its extension "
       "to be `.mkv`"},
      {"a slash in the file name", [](Json& a) { set_output(a, "/o", "sub/x.mp4", "mp4"); },
       "in plan.operations[0].output: `filename`: \"sub/x.mp4\" is not a file name (expected one name, with no "
       "slash)"},
      {"a name of 235 bytes", [](Json& a) { set_output(a, "/o", std::string(231, 'n') + ".mp4", "mp4"); }, nullptr},
      {"118 Cyrillic letters are 240 bytes",
       [](Json& a) {
         std::string name;
         for (int i = 0; i < 118; ++i) name += "\u0416";
         set_output(a, "/o", name + ".mp4", "mp4");
       },
       "in plan.operations[0].output: `filename`: 240 bytes long, at most 235 allowed (the file-name limit less the "
       "20 bytes of the temporary name written first)"},
      {"an empty file name", [](Json& a) { set_output(a, "/o", "", "mp4"); },
       "in plan.operations[0].output: `filename`: \"\" is not a file name (expected one name, with no slash)"},
      // Lengths.
      {"cutAtSec at the top", [](Json& a) { first_op(a)["cutAtSec"] = 1e6; }, nullptr},
      {"cutAtSec a frame", [](Json& a) { first_op(a)["cutAtSec"] = 0.04; }, nullptr},
      {"cutAtSec negative", [](Json& a) { first_op(a)["cutAtSec"] = -5; },
       "in plan.operations[0]: `cutAtSec`: -5 is outside the allowed range, more than 0 and at most 1000000 seconds"},
      {"cutAtSec 0", [](Json& a) { first_op(a)["cutAtSec"] = 0; },
       "in plan.operations[0]: `cutAtSec`: 0 is outside the allowed range, more than 0 and at most 1000000 seconds"},
      {"cutAtSec past the top", [](Json& a) { first_op(a)["cutAtSec"] = 1000000.5; },
       "in plan.operations[0]: `cutAtSec`: 1000000.5 is outside the allowed range, more than 0 and at most 1000000 "
       "seconds"},
      {"effectiveDurationSec 0 (unknown)", [](Json& a) { first_op(a)["effectiveDurationSec"] = 0; }, nullptr},
      {"effectiveDurationSec negative", [](Json& a) { first_op(a)["effectiveDurationSec"] = -10; },
       "in plan.operations[0]: `effectiveDurationSec`: -10 is outside the allowed range, 0 to 1000000 seconds"},
      {"effectiveDurationSec huge", [](Json& a) { first_op(a)["effectiveDurationSec"] = 1e308; },
       "in plan.operations[0]: `effectiveDurationSec`: 1e+308 is outside the allowed range, 0 to 1000000 seconds"},
      {"effectiveDurationSec not finite",
       [](Json& a) { first_op(a)["effectiveDurationSec"] = std::numeric_limits<double>::infinity(); },
       "in plan.operations[0]: `effectiveDurationSec`: not a finite number is outside the allowed range, 0 to "
       "1000000 seconds"},
      {"padSec 0 and a day", [&](Json& a) { re_encode(a, 86400); }, nullptr},
      {"padSec a billion", [&](Json& a) { re_encode(a, 1e9); },
       "in plan.operations[0].videoAction: `padSec`: 1000000000 is outside the allowed range, 0 to 86400 seconds"},
      {"padSec negative", [&](Json& a) { re_encode(a, -1); },
       "in plan.operations[0].videoAction: `padSec`: -1 is outside the allowed range, 0 to 86400 seconds"},
      {"an older plan's pad past a day",
       [](Json& a) {
         first_op(a)["effectiveDurationSec"] = 100001;
         first_op(a)["videoAction"] = {
             {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "fast"}, {"crf", 18}, {"reason", "black_frame"}};
       },
       "in plan.operations[0]: `effectiveDurationSec`: extends the picture by 100000 seconds past the video's "
       "length, at most 86400 allowed"},
      {"a probe's length unknown", [&](Json& a) { video_probe(a)["durationSec"] = 0; }, nullptr},
      {"a probe's length negative", [&](Json& a) { video_probe(a)["durationSec"] = -1; },
       "in plan.operations[0].source.video.probe: `durationSec`: -1 is outside the allowed range, 0 or more seconds"},
      {"a track's probe length negative",
       [](Json& a) {
         testing::add_audio_tracks(first_op(a), {{"/in/ru.wav", "rus", std::nullopt, 0, true}}, {});
         first_op(a)["audioTracks"][0]["audio"]["probe"]["durationSec"] = -2.5;
       },
       "in plan.operations[0].audioTracks[0].audio.probe: `durationSec`: -2.5 is outside the allowed range, 0 or "
       "more seconds"},
      // Rates.
      {"crf 51",
       [](Json& a) {
         first_op(a)["videoAction"] = {
             {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "fast"}, {"crf", 51}, {"reason", "x"}};
       },
       nullptr},
      {"crf 52",
       [](Json& a) {
         first_op(a)["videoAction"] = {
             {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "fast"}, {"crf", 52}, {"reason", "x"}};
       },
       "in plan.operations[0].videoAction: `crf`: 52 is outside the allowed range, 0 to 51"},
      {"bitrate 1 and 5000", [&](Json& a) { transcode(a, 5000); }, nullptr},
      {"bitrate 0", [&](Json& a) { transcode(a, 0); },
       "in plan.operations[0].audioAction: `bitrateKbps`: 0 is outside the allowed range, 1 to 5000"},
      {"bitrate past the top", [&](Json& a) { transcode(a, 4294967295u); },
       "in plan.operations[0].audioAction: `bitrateKbps`: 4294967295 is outside the allowed range, 1 to 5000"},
  };
  for (const auto& c : cases) {
    Json args = sample_args();
    c.change(args);
    try {
      decode_execute_plan_args(args);
      EXPECT_EQ(c.refusal, nullptr) << c.name << ": decoded";
    } catch (const decode::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal ? c.refusal : "(decodes)") << c.name;
    }
  }
}

// How many operations run at once: left out, one (plans saved before the key); 0 is "auto"; 1 to 8 as
// asked; anything else refuses the plan and names the key.
TEST(PlanDecode, SimultaneousOperations) {
  struct Case {
    const char* name;
    std::optional<Json> value;  // none: the key left out
    std::optional<std::uint32_t> decoded;
    const char* refusal;
  };
  const Case cases[] = {
      {"left out", std::nullopt, 1u, nullptr},
      {"auto", Json(0), 0u, nullptr},
      {"one", Json(1), 1u, nullptr},
      {"eight", Json(8), 8u, nullptr},
      {"nine", Json(9), std::nullopt, "in plan: `simultaneousOperations`: 9 is out of range, expected 0 (auto) to 8"},
      {"null", Json(nullptr), std::nullopt, "in plan: invalid type for `simultaneousOperations`: null, expected u32"},
      {"negative", Json(-1), std::nullopt,
       "in plan: invalid type for `simultaneousOperations`: integer `-1`, expected u32"},
      {"a fraction", Json(2.5), std::nullopt,
       "in plan: invalid type for `simultaneousOperations`: floating point `2.5`, expected u32"},
      {"text", Json("auto"), std::nullopt,
       "in plan: invalid type for `simultaneousOperations`: a string, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = sample_args();
    if (c.value) args["plan"]["simultaneousOperations"] = *c.value;
    try {
      auto plan = decode_execute_plan_args(args).plan;
      ASSERT_TRUE(c.decoded.has_value()) << "decoded";
      EXPECT_EQ(plan.simultaneous_operations, *c.decoded);
    } catch (const decode::DecodeError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
  }
}

}  // namespace
}  // namespace trackweld::execution
