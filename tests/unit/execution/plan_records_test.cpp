// The plan records that --print-contract prints for the UI are what the decoder reads: every declared key, in a
// plan that has it, is refused when left out where it is required, and when given another type, a word outside
// its choices or a number past its range; an ignored key takes anything. A key the decoder read without its
// declaration would stop the decoding with a logic error, which fails here too.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/json_decode.hpp"
#include "execution/plan.hpp"
#include "execution/plan_records.hpp"
#include "ffmpeg/container_catalogue.hpp"
#include "support/plan_fixture.hpp"

namespace trackweld::execution {
namespace {

using Json = nlohmann::json;
using records::Field;
using records::Presence;
using records::Record;
using records::Type;

// A plan with every record and every key the records declare, in today's format; and one saved before the planner
// wrote its pad (a re-encode with its reason only).
Json full_plan() {
  testing::OperationSetup setup;
  setup.output_path = "/media/out/result.mkv";
  setup.video_action = {{"type", "re_encode"},      {"codec", "libx264"}, {"preset", "ultrafast"}, {"crf", 18},
                        {"reason", "freeze_frame"}, {"padMode", "clone"}, {"padSec", 0.5}};
  const Json aac = {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 192}};
  Json op = testing::operation_json(setup);
  testing::add_audio_tracks(op,
                            {{"/in/ru.wav", "rus", "Russian", -500, true, aac},
                             {"/in/en.wav", "eng"},
                             {"/in/ja.wav", "jpn", {}, 0, false, aac}},
                            {{1}});
  op["cutAtSec"] = 1.0;
  op["streamPlan"] = {{"subtitles", {{{"index", 0}, {"action", "convert"}, {"codec", "srt"}}}},
                      {"attachments", "copy"},
                      {"dataStreams", "drop"}};
  for (auto key : {"startedAt", "finishedAt", "errorMessage"}) op[key] = "t";
  op["progress"] = 0.5;
  for (auto kind : {"video", "audio"}) {
    op["source"][kind]["errorReason"] = "none";
    op["source"][kind]["enabled"] = true;
  }
  op["source"]["video"]["probe"]["timecode"] = "01:00:00:00";
  auto& conformed = op["audioTracks"][0];
  conformed["speed"] = {{"numerator", 1001}, {"denominator", 960}};
  conformed["sync"] = {{"source", "found"}, {"status", "matched"}, {"confidence", 0.9}, {"spreadMs", 0.4}};
  conformed["gainDb"] = -4.5;
  conformed["loudness"] = {{"integratedLufs", -18.5}, {"truePeakDbtp", -3.1}};
  conformed["audio"]["probe"]["sampleRate"] = 48000;
  Json right = conformed["audio"];
  right["path"] = "/in/ru_R.wav";
  conformed["channels"] = {{"operation", "keep"},
                           {"layout", "stereo"},
                           {"from", "stereo"},
                           {"stems", {conformed["audio"], right}}};
  auto& picked = op["audioTracks"][2];
  picked["channels"] = {{"operation", "pick"}, {"layout", "stereo"}, {"pick", "6,7"}};
  picked["audioDescription"] = true;
  picked["commentary"] = false;
  Json plan = testing::execute_plan_arguments(testing::plan_json("plan-1", {}))["args"];
  plan["plan"]["operations"] = Json::array({op});
  plan["plan"]["simultaneousOperations"] = 2;
  plan["plan"]["existingOutputs"] = "replace";
  plan["plan"]["speedConform"] = "pitchFollowsSpeed";
  for (auto key : {"startedAt", "finishedAt"}) plan["plan"][key] = "t";
  return plan;
}

Json older_plan() {
  testing::OperationSetup setup;
  setup.video_action = {
      {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "ultrafast"}, {"crf", 18}, {"reason", "black_frame"}};
  setup.audio_action = {{"type", "transcode"}, {"codec", "flac"}};
  return testing::execute_plan_arguments(testing::plan_json("plan-1", {setup}))["args"];
}

std::string refusal_of(const Json& args) {
  try {
    decode_execute_plan_args(args);
    return "(decodes)";
  } catch (const decode::DecodeError& e) {
    return e.what();
  }
}

// A value of another JSON type than the field's.
Json other_type(Type type) {
  switch (type) {
    case Type::Text: return 12;
    case Type::Boolean: return "yes";
    default: return true;
  }
}

struct Walk {
  std::set<std::string> covered;  // "Record.variant.key"
  std::vector<std::string> faults;

  void expect_refused(const Json& args, const Json::json_pointer& at, const std::string& key, const char* how) {
    std::string refusal = refusal_of(args);
    if (refusal.find("`" + key + "`") == std::string::npos) {
      faults.push_back(at.to_string() + " " + how + ": " + refusal);
    }
  }

  void visit(const Json& args, const Json::json_pointer& at, const Record& record) {
    const Json& object = args.at(at);
    std::string variant = record.tag.empty() ? "" : object.at(std::string(record.tag)).get<std::string>();
    auto check = [&](const Field& field) {
      const std::string key(field.key);
      const auto place = at / key;
      if (!object.contains(key)) return;
      covered.insert(std::string(record.name) + "." + variant + "." + key);
      auto changed = [&](const std::function<void(Json&)>& change) {
        Json copy = args;
        change(copy.at(place));
        return copy;
      };
      if (field.presence == Presence::Ignored) {
        if (refusal_of(changed([](Json& v) { v = Json{{"anything", {1}}}; })) != "(decodes)") {
          faults.push_back(place.to_string() + " is declared ignored but is read");
        }
        return;
      }
      const bool required = field.presence == Presence::Required || field.required_when;
      if (required && field.type != Type::Any) {
        Json copy = args;
        copy.at(at).erase(key);
        // A key another one makes required is left out where that one holds in these plans.
        if (field.presence == Presence::Required || refusal_of(copy) != "(decodes)") {
          expect_refused(copy, place, key, "left out");
        }
      }
      if (field.type == Type::Any) return;
      expect_refused(changed([&](Json& v) { v = other_type(field.type); }), place, key, "of another type");
      if (!field.choices.empty()) {
        expect_refused(changed([](Json& v) { v = "no-such-word"; }), place, key, "another word");
      }
      if (field.range) {
        const double past = std::isinf(field.range->max) ? field.range->min - 1 : field.range->max + 1;
        expect_refused(changed(
                           [&](Json& v) { v = field.type == Type::Number ? Json(past) : Json(std::int64_t(past)); }),
                       place, key, "past its range");
      }
      if (field.type == Type::Record) visit(args, place, records::named(field.record));
      if (field.type == Type::List) {
        for (std::size_t i = 0; i < object.at(key).size(); ++i) {
          visit(args, place / std::to_string(i), records::named(field.record));
        }
      }
    };
    for (const auto& field : record.fields) check(field);
    for (const auto& entry : record.variants) {
      if (entry.tag_value != variant) continue;
      for (const auto& field : entry.fields) check(field);
    }
  }
};

TEST(PlanRecords, EveryDeclaredKeyIsReadAsDeclared) {
  Walk walk;
  for (const Json& plan : {full_plan(), older_plan()}) {
    ASSERT_EQ(refusal_of(plan), "(decodes)");
    walk.visit(plan, Json::json_pointer(), records::named("ExecutePlanArgs"));
  }
  EXPECT_EQ(walk.faults, std::vector<std::string>{});
  // Every declared key was in one of the two plans, so none went unchecked.
  for (const auto& record : records::all()) {
    auto expect_covered = [&](std::string_view variant, const Field& field) {
      EXPECT_TRUE(
          walk.covered.contains(std::string(record.name) + "." + std::string(variant) + "." + std::string(field.key)))
          << record.name << " " << variant << " " << field.key << " is in neither plan";
    };
    for (const auto& field : record.fields) expect_covered("", field);
    for (const auto& entry : record.variants) {
      if (entry.tag_value == "copy") continue;
      for (const auto& field : entry.fields) expect_covered(entry.tag_value, field);
    }
  }
}

// What --print-contract prints: each record by name, the words and ranges as the decoder takes them.
TEST(PlanRecords, ThePrintedContractCarriesTheDeclarations) {
  const auto printed = records::contract_json();
  EXPECT_EQ(printed.size(), records::all().size());
  const auto& version = printed["ExecutionPlan"]["fields"][1];
  EXPECT_EQ(version["key"], "schemaVersion");
  EXPECT_EQ(version["choices"], nlohmann::ordered_json::array({"1.0"}));
  const auto& re_encode = printed["VideoAction"]["variants"]["re_encode"]["fields"];
  EXPECT_EQ(re_encode[2]["range"], (nlohmann::ordered_json{{"min", 0}, {"max", 51}}));
  EXPECT_EQ(re_encode[4]["requiredWhen"], (nlohmann::ordered_json{{"key", "padMode"}, {"test", "given"}}));
  EXPECT_EQ(printed["ReplacementOperation"]["fields"][8]["presence"], "ignored");
}

// The plan's container words are the containers the catalogue writes outputs in, in its order.
TEST(PlanRecords, TheContainerChoicesAreTheCataloguesOutputs) {
  const auto* container = records::field_of(records::named("OperationOutput"), "", "container");
  ASSERT_NE(container, nullptr);
  std::vector<std::string> declared(container->choices.begin(), container->choices.end());
  std::vector<std::string> written;
  for (const auto* info : ffmpeg::container_catalogue().outputs()) written.push_back(info->name);
  EXPECT_EQ(declared, written);
}

}  // namespace
}  // namespace trackweld::execution
