// The keys each command declares (and --print-contract prints for the UI) are exactly the keys its decoder
// takes: every declared key is read with its declared type, required ones are required, and nothing else
// is accepted. Only decoding runs here; no command does.
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "core/protocol.hpp"
#include "storage/builtin_presets.hpp"
#include "storage/preset.hpp"
#include "support/command_harness.hpp"
#include "support/plan_fixture.hpp"

namespace trackweld {
namespace {

// A value of the declared type that the decoder takes. Records decoded by their own decoders need a real one.
Json valid_value(const std::string& key, ArgType type) {
  // Names from a fixed list: an output container and audio codecs.
  if (key == "container") return "mkv";
  if (key == "codecs") return Json::array({"flac"});
  switch (type) {
    case ArgType::String: return "/media/a.mov";
    case ArgType::Boolean: return true;
    case ArgType::Number: return 1;
    case ArgType::StringList: return Json::array({"/media/a.mov"});
    case ArgType::ObjectList: return Json::array({{{"path", "/media/a.mov"}, {"kind", "video"}}});
    case ArgType::Object: break;
  }
  if (key == "plan") return testing::plan_json("plan-1", {testing::OperationSetup{}});
  if (key == "config") return Json{{"schemaVersion", "1.0"}};
  if (key == "preset") {
    auto presets = storage::load_builtin_presets(storage::builtin_preset_entries());
    return Json::parse(storage::preset_to_json(presets.value().front()).dump());
  }
  ADD_FAILURE() << "no valid sample for the record under `" << key << "`: add one here";
  return Json::object();
}

// A value of another type than the declared one.
Json wrong_value(ArgType type) { return type == ArgType::String ? Json(5) : Json("text"); }

std::string decode(const CommandTable& table, const std::string& name, const Json& arguments) {
  auto decoded = protocol::decode_object_request(table, name, arguments);
  if (const auto* refusal = std::get_if<BridgeRefusal>(&decoded)) return refusal->text;
  return "decoded";
}

TEST(BridgeContract, EveryCommandTakesExactlyItsDeclaredKeys) {
  testing::CommandHarness commands;
  const CommandTable& table = commands.table();
  for (const auto& name : table.names()) {
    SCOPED_TRACE(name);
    const ArgumentShape& shape = table.find(name)->arguments;
    Json valid = Json::object();
    if (shape.is_record) {
      valid[shape.key] = Json::object();
      for (const auto& field : shape.fields) valid[shape.key][field.key] = valid_value(field.key, field.type);
    } else if (!shape.key.empty()) {
      valid[shape.key] = valid_value(shape.key, shape.type);
    }
    ASSERT_EQ(decode(table, name, valid), "decoded") << valid.dump();

    Json surplus = valid;
    surplus["surplus"] = 1;
    EXPECT_NE(decode(table, name, surplus).find("unknown field `surplus`"), std::string::npos);
    if (shape.key.empty()) continue;

    Json without_key = Json::object();
    if (shape.is_optional) {
      EXPECT_EQ(decode(table, name, without_key), "decoded");
    } else {
      EXPECT_NE(decode(table, name, without_key).find("missing required key `" + shape.key + "`"), std::string::npos);
    }
    if (!shape.is_record) {
      Json wrong{{shape.key, wrong_value(shape.type)}};
      EXPECT_NE(decode(table, name, wrong).find("invalid type"), std::string::npos) << wrong.dump();
      continue;
    }

    Json record_surplus = valid;
    record_surplus[shape.key]["surplus"] = 1;
    EXPECT_NE(decode(table, name, record_surplus).find("unknown field `surplus`"), std::string::npos);
    for (const auto& field : shape.fields) {
      SCOPED_TRACE(field.key);
      Json missing = valid;
      missing[shape.key].erase(field.key);
      if (field.optional) {
        EXPECT_EQ(decode(table, name, missing), "decoded");
      } else {
        EXPECT_NE(decode(table, name, missing).find("missing field `" + field.key + "`"), std::string::npos);
      }
      Json wrong = valid;
      wrong[shape.key][field.key] = wrong_value(field.type);
      EXPECT_NE(decode(table, name, wrong).find("invalid type for `" + field.key + "`"), std::string::npos)
          << decode(table, name, wrong);
    }
  }
}

// A script that leaves out the "args" wrapper is still refused (decoding stays strict), and told where its keys go.
TEST(BridgeContract, RecordKeysGivenAtTheTopLevelAreRefusedWithWhereTheyGo) {
  testing::CommandHarness commands;
  const CommandTable& table = commands.table();
  for (const auto& name : table.names()) {
    const ArgumentShape& shape = table.find(name)->arguments;
    if (!shape.is_record) continue;
    SCOPED_TRACE(name);
    Json flat = Json::object();
    for (const auto& field : shape.fields) flat[field.key] = valid_value(field.key, field.type);
    const std::string refusal = decode(table, name, flat);
    EXPECT_NE(refusal.find("; the arguments go under `args`, for example {\"args\":"), std::string::npos) << refusal;
    // Keys that are not the record's get no such hint.
    EXPECT_EQ(decode(table, name, Json{{"surplus", 1}}).find("go under"), std::string::npos);
  }
  // Short keys come back wrapped, as the example to copy; a long record is shown as its shape.
  EXPECT_EQ(decode(table, "probe_video", Json{{"path", "/a.mov"}}),
            "invalid args `args` for command `probe_video`: missing required key `args`; the arguments go under "
            "`args`, for example {\"args\":{\"path\":\"/a.mov\"}}");
  EXPECT_EQ(decode(table, "probe_video", Json{{"path", std::string(200, 'a')}}),
            "invalid args `args` for command `probe_video`: missing required key `args`; the arguments go under "
            "`args`, for example {\"args\":{\"path\":string}}");
}

TEST(BridgeContract, SynopsisOfEachArgumentShape) {
  testing::CommandHarness commands;
  const CommandTable& table = commands.table();
  const std::pair<const char*, const char*> cases[] = {
      {"get_platform_info", "{}"},
      {"expand_paths", R"({"paths":string[]})"},
      {"list_folder", R"({"args":{"path":string,"extensions"?:string[]}})"},
      {"pick_custom_ffmpeg_path", R"({"args"?:{"title"?:string}})"},
  };
  for (const auto& [name, synopsis] : cases) EXPECT_EQ(argument_synopsis(table.find(name)->arguments), synopsis);
}

TEST(BridgeContract, CloseNamesWithinThreeEditsNearestFirst) {
  testing::CommandHarness commands;
  const CommandTable& table = commands.table();
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"probe_video", {"probe_video", "probe_audio"}},
      {"probe_vidoe", {"probe_video"}},
      {"Get_Platform_Info", {"get_platform_info"}},
      {"load_presets", {}},
      {"", {}},
      {"probe", {}},
  };
  for (const auto& [name, close] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(table.close_names(name), close);
  }
}

TEST(BridgeContract, PrintsEachCommandsKeysRunAndEvents) {
  const auto contract = app::bridge_contract();
  const auto& commands = contract.at("commands");
  EXPECT_EQ(commands.at("select_folder").dump(),
            R"({"arguments":{"args":{"initialDir":"string?"}},"runs":"pool","needsDialog":true})");
  EXPECT_EQ(commands.at("expand_paths").at("arguments").dump(), R"({"paths":"string[]"})");
  EXPECT_EQ(commands.at("get_platform_info").at("arguments").dump(), "{}");
  EXPECT_EQ(commands.at("answer_dialog").at("runs"), "synchronous");
  EXPECT_EQ(commands.at("execute_plan").at("finishesWith").dump(),
            R"({"event":"trackweld://execution-completed","idKey":"executionId"})");
  EXPECT_EQ(contract.at("events").size(), std::size(event_names::all));
}

}  // namespace
}  // namespace trackweld
