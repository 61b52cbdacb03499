#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/json_decode.hpp"
#include "execution/plan.hpp"
#include "support/plan_fixture.hpp"

namespace trackweld::execution {
namespace {

using Json = nlohmann::json;

Json sample_args() { return testing::execute_plan_arguments(testing::plan_json("plan-1", {{}}))["args"]; }
Json& first_op(Json& args) { return args["plan"]["operations"][0]; }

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
  EXPECT_EQ(op.source.audio.path, "/media/new audio.m4a");
  EXPECT_EQ(op.output.full_path, "/media/out/result.mp4");
  EXPECT_EQ(op.output.filename, "result.mp4");
  EXPECT_EQ(op.effective_duration_sec, 12.0);
  ASSERT_TRUE(op.source.video.probe.has_value());
  EXPECT_EQ(op.source.video.probe->duration_sec, 1.0);
  EXPECT_TRUE(op.source.video.is_enabled);
  auto* re_encode = std::get_if<VideoReEncode>(&op.video_action);
  ASSERT_NE(re_encode, nullptr);
  EXPECT_EQ(re_encode->crf, 18u);
  // A plan in the older format: the pad and the cut are derived from the reason and the lengths.
  EXPECT_EQ(re_encode->pad_mode, PadMode::Black);
  EXPECT_EQ(re_encode->pad_sec, 11.0);
  EXPECT_EQ(op.cut_at_sec, std::optional<double>(12.0));
  auto* transcode = std::get_if<AudioTranscode>(&op.audio_action);
  ASSERT_NE(transcode, nullptr);
  EXPECT_EQ(transcode->bitrate_kbps, 256u);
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
      {"any schemaVersion text", [](Json& a) { a["plan"]["schemaVersion"] = "9.9"; }, true},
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
      {"audio probe given a video probe",
       [](Json& a) { first_op(a)["source"]["audio"]["probe"] = first_op(a)["source"]["video"]["probe"]; }, false},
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
      {"container webm", [](Json& a) { first_op(a)["output"]["container"] = "webm"; }, true},
      {"container m2ts", [](Json& a) { first_op(a)["output"]["container"] = "m2ts"; }, true},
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
  first_op(args)["output"]["container"] = "mkv";
  first_op(args)["streamPlan"] = {
      {"subtitles", {{{"index", 2}, {"action", "convert"}, {"codec", "srt"}}, {{"index", 0}, {"action", "drop"}}}},
      {"attachments", "copy"}};
  const auto op = decode_execute_plan_args(args).plan.operations[0];
  EXPECT_EQ(op.output.container, Container::Mkv);
  ASSERT_TRUE(op.stream_plan.has_value());
  ASSERT_EQ(op.stream_plan->subtitles.size(), 2u);
  EXPECT_EQ(op.stream_plan->subtitles[0].index, 2u);
  EXPECT_EQ(op.stream_plan->subtitles[0].codec, "srt");
  EXPECT_EQ(op.stream_plan->subtitles[1].action, SubtitleAction::Drop);
  EXPECT_EQ(op.stream_plan->kept_subtitles(), 1u);
  EXPECT_TRUE(op.stream_plan->copy_attachments);
  EXPECT_FALSE(op.stream_plan->copy_data_streams);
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
