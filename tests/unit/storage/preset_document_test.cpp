#include <gtest/gtest.h>

#include "storage/builtin_presets.hpp"
#include "storage/preset.hpp"
#include "storage/user_presets.hpp"

namespace trackweld::storage {
namespace {

// A complete document; the cases below change one thing at a time.
const char* const valid_document = R"({
  "schemaVersion": "1.0", "trackweldVersion": "1.5.0", "name": "Mine", "createdAt": "2026-05-15T19:12:35.696Z",
  "settings": {"outputMode": "near_video", "formula": []}, "tasksTemplate": [{"enabled": true}]})";

std::string with(const std::string& from, const std::string& to) {
  std::string text = valid_document;
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(PresetDocument, ReadingRules) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {valid_document, nullptr},
      {with(R"("name": "Mine",)", R"("name": "Mine", "name": "Other",)"), "duplicate field `name`"},
      {with(R"({"enabled": true})", R"({"enabled": true, "enabled": false})"), "duplicate field `enabled`"},
      {with(R"("formula": [])", R"("formula": [], "formula": 1)"), "duplicate field `formula`"},
      {with(R"("name": "Mine",)", ""), "missing field `name`"},
      {with(R"(, "tasksTemplate": [{"enabled": true}])", ""), "missing field `tasksTemplate`"},
      {with(R"({"enabled": true})", R"({"notes": "x"})"), "missing field `enabled`"},
      {with(R"("settings": {"outputMode": "near_video", "formula": []}, )", ""), "missing field `settings`"},
      {with(R"({"enabled": true})", R"({"enabled": 1})"),
       "invalid type for `enabled`: integer `1`, expected a boolean"},
      {with(R"("name": "Mine")", R"("name": 7)"), "invalid type for `name`: integer `7`, expected a string"},
      {with(R"([{"enabled": true}])", R"({"enabled": true})"),
       "invalid type for `tasksTemplate`: a map, expected a sequence"},
      {with(R"([{"enabled": true}])", R"([true])"), "invalid type for `tasksTemplate`: boolean `true`, expected a map"},
      {"null", "invalid type for `preset`: null, expected a map"},
      {"[]", "invalid type for `preset`: a sequence, expected a map"},
      {std::string(valid_document) + " x", "parse error"},
      {std::string(valid_document) + " \n\t ", nullptr},
      {with(R"([{"enabled": true}])", "[]"), nullptr},
      {with(R"({"outputMode": "near_video", "formula": []})", "null"), nullptr},
      {with(R"("name": "Mine",)", R"("name": "Mine", "author": "me", "description": null,)"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto preset = parse_preset_text(c.text);
    if (!c.error) {
      EXPECT_TRUE(preset.has_value()) << preset.error();
    } else {
      ASSERT_FALSE(preset.has_value());
      EXPECT_NE(preset.error().find(c.error), std::string::npos) << preset.error();
    }
  }
}

TEST(PresetDocument, WritesTheFixedLayout) {
  // Unknown keys go, a null description is no description, settings keys come out in byte order at
  // every depth, integers stay integers and other numbers stay decimals.
  auto preset = parse_preset_text(R"({"tasksTemplate": [{"notes": "n", "enabled": false}, {"enabled": true}],
    "settings": {"z": {"b": 256, "B": 1.5, "a": [{"y": 1, "x": null}]}, "formula": [], "Z": true},
    "author": "me", "description": null, "createdAt": "c", "name": "N", "trackweldVersion": "t",
    "schemaVersion": "1.0"})");
  ASSERT_TRUE(preset.has_value()) << preset.error();
  EXPECT_EQ(preset_file_text(*preset).value(), R"({
  "schemaVersion": "1.0",
  "trackweldVersion": "t",
  "name": "N",
  "createdAt": "c",
  "settings": {
    "Z": true,
    "formula": [],
    "z": {
      "B": 1.5,
      "a": [
        {
          "x": null,
          "y": 1
        }
      ],
      "b": 256
    }
  },
  "tasksTemplate": [
    {
      "enabled": false,
      "notes": "n"
    },
    {
      "enabled": true
    }
  ]
})");
  // Read back, the written document is the same preset.
  auto again = parse_preset_text(preset_file_text(*preset).value());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *preset);
}

TEST(BuiltinPresets, FourPresetsAsShipped) {
  auto presets = load_builtin_presets(builtin_preset_entries());
  ASSERT_TRUE(presets.has_value()) << presets.error().message();
  ASSERT_EQ(presets->size(), 4u);
  const char* names[] = {"default", "with-counter", "normal-workflow", "empty"};
  for (std::size_t i = 0; i < 4; ++i) {
    const Preset& preset = (*presets)[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(preset.name, names[i]);
    EXPECT_EQ(builtin_preset_entries()[i].key, names[i]);
    EXPECT_EQ(preset.schema_version, "1.0");
    EXPECT_EQ(preset.trackweld_version, "0.1.0");
    EXPECT_EQ(preset.tasks_template, (std::vector<TaskTemplate>{{true, std::nullopt}}));
    const auto& tokens = preset.settings["tokenSettings"];
    EXPECT_EQ(preset.settings["forcedTranscodeBitrateKbps"].type(), nlohmann::json::value_t::number_unsigned);
    EXPECT_EQ(tokens["counter"]["start"], 1);
    EXPECT_EQ(tokens["prjName"]["customText"], "NAME");
    EXPECT_EQ(tokens["audio"]["replaceSpaces"], " ");
  }
  const auto& d = (*presets)[0].settings["tokenSettings"];
  EXPECT_FALSE(d["video"]["replace"].contains("enabled"));
  EXPECT_FALSE(d["audio"]["replace"].contains("enabled"));
  EXPECT_FALSE((*presets)[3].settings["tokenSettings"]["video"]["replace"].contains("enabled"));
  EXPECT_EQ((*presets)[3].settings["formula"], nlohmann::json::array());
  EXPECT_EQ((*presets)[0].description, "Базовый пресет: Video _ Audio, рядом с аудио, shortest");
  EXPECT_EQ((*presets)[1].created_at, "2026-05-15T19:12:35.696Z");

  const auto& counter = (*presets)[1].settings;
  EXPECT_EQ(counter["formula"][0], (nlohmann::json{{"id", "counter"}, {"uid", "p-cnt-5"}}));
  EXPECT_EQ(counter["tokenSettings"]["video"]["replace"]["enabled"], false);
  EXPECT_EQ(counter["tokenSettings"]["separator"]["char"], "-");
  const auto& workflow = (*presets)[2].settings;
  ASSERT_EQ(workflow["formula"].size(), 9u);
  EXPECT_EQ(workflow["formula"][8],
            (nlohmann::json{{"id", "customText1"}, {"uid", "c4223e66-6904-4766-9412-19e8e5a0b8d9"}}));
  EXPECT_EQ(workflow["tokenSettings"]["customText1"]["text"], "v1");
  EXPECT_EQ(workflow["tokenSettings"]["video"]["wrapInParens"], true);
  EXPECT_EQ(workflow["tokenSettings"]["counter"]["padding"], 2);
}

TEST(BuiltinPresets, OneBadEntryFailsTheWholeList) {
  const std::string good(builtin_preset_entries()[0].json_text);
  std::string other_version = good;
  other_version.replace(other_version.find("\"1.0\""), 5, "\"1.00\"");
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {other_version, "Preset error: bundled 'broken' uses unsupported schemaVersion 1.00"},
      {"{", "Preset error: bundled 'broken' invalid: parse error"},
      {"{}", "Preset error: bundled 'broken' invalid: missing field `schemaVersion`"},
  };
  for (const auto& c : cases) {
    std::vector<BuiltinPresetEntry> entries = {builtin_preset_entries()[0], {"broken", c.text}};
    auto presets = load_builtin_presets(entries);
    ASSERT_FALSE(presets.has_value());
    EXPECT_TRUE(presets.error().message().starts_with(c.message)) << presets.error().message();
  }
}

TEST(PresetFileName, CleansNamesIntoSafeFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"My/Preset: v2?", "My_Preset_ v2_.json"},
      {"  .hidden.  ", "hidden.json"},
      {"...", "preset.json"},
      {". . .", " . .json"},
      {"", "preset.json"},
      {" \t\u3000", "preset.json"},
      {"..", "preset.json"},
      {"/", "_.json"},
      {"../../etc/passwd", "_.._etc_passwd.json"},
      {std::string("a\0b", 3), "a_b.json"},
      {"\"*<>|\\", "______.json"},
      {"Résumé\u00A0", "Résumé.json"},
      {"a\nb", "a\nb.json"},
      {"B", "B.json"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(preset_file_name(name), file) << name;
}

}  // namespace
}  // namespace trackweld::storage
