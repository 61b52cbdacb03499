#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/json_limits.hpp"
#include "storage/stored_document.hpp"
#include "support/command_harness.hpp"
#include "support/refusal_cases.hpp"

namespace trackweld {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

TEST(AppConfigFile, FirstStartGivesTheDefaultAndCreatesNoFile) {
  testing::IsolatedHome home;
  testing::CommandHarness commands;
  EXPECT_EQ(commands.ok("load_app_config").dump(), R"({"schemaVersion":"1.0"})");
  EXPECT_TRUE(std::filesystem::is_directory(home.app_dir()));
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "config.json"));
}

TEST(AppConfigFile, ReadingRules) {
  struct Case {
    const char* file;
    const char* loaded;  // compact result
  };
  const Case cases[] = {
      {"{}", R"({"schemaVersion":"1.0"})"},
      {R"({"schemaVersion": "9.9", "lastTasksCount": 3})", R"({"schemaVersion":"9.9","lastTasksCount":3})"},
      {R"({"lastUsedPresetName": "p", "schemaVersion": "2", "extra": 1, "lastSettings": null})",
       R"({"schemaVersion":"2","lastUsedPresetName":"p"})"},
      {R"({"schemaVersion": "9.9", "lastUsedPresetName": "p", "lastTasksCount": -1})", R"({"schemaVersion":"1.0"})"},
      {R"({"schemaVersion": "9.9", "lastTasksCount": 4294967296})", R"({"schemaVersion":"1.0"})"},
      {R"({"schemaVersion": "9.9", "lastTasksCount": 4294967295})",
       R"({"schemaVersion":"9.9","lastTasksCount":4294967295})"},
      {R"({"schemaVersion": "9.9", "lastTasksCount": 2.0})", R"({"schemaVersion":"1.0"})"},
      {R"({"schemaVersion": "9.9", "schemaVersion": "8"})", R"({"schemaVersion":"1.0"})"},
      {R"({"schemaVersion": "9.9"} trailing)", R"({"schemaVersion":"1.0"})"},
      {R"({"schemaVersion": "9.9", "lastWindowBounds": {"y": 2, "x": 1}, "lastOpenedOutputPath": "/o"})",
       R"({"schemaVersion":"9.9","lastWindowBounds":{"x":1,"y":2},"lastOpenedOutputPath":"/o"})"},
      {R"({"schemaVersion": "1.0", "pageRecord": {"version": 0}, "lastTasksCount": 2})",
       R"({"schemaVersion":"1.0","lastTasksCount":2,"pageRecord":{"version":0}})"},
      {"[1, 2]", R"({"schemaVersion":"1.0"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::IsolatedHome home;
    testing::CommandHarness commands;
    write_file(home.app_dir() / "config.json", c.file);
    EXPECT_EQ(commands.ok("load_app_config").dump(), c.loaded);
    EXPECT_EQ(read_file(home.app_dir() / "config.json"), c.file);  // never rewritten by reading
  }
}

TEST(AppConfigFile, UnreadableTextIsAnIoError) {
  testing::IsolatedHome home;
  testing::CommandHarness commands;
  write_file(home.app_dir() / "config.json", "{\"schemaVersion\": \"\xff\"}");
  EXPECT_EQ(commands.error("load_app_config").message(), "I/O error: stream did not contain valid UTF-8");
  std::filesystem::remove(home.app_dir() / "config.json");
  std::filesystem::create_directory(home.app_dir() / "config.json");
  EXPECT_EQ(commands.error("load_app_config").message(), "I/O error: Is a directory");
  // A named pipe in the file's place is refused, not waited on.
  std::filesystem::remove(home.app_dir() / "config.json");
  ASSERT_EQ(::mkfifo((home.app_dir() / "config.json").c_str(), 0644), 0);
  EXPECT_EQ(commands.error("load_app_config").message(), "I/O error: not a regular file");
}

TEST(AppConfigFile, SaveWritesTheFixedLayoutAndLoadReadsItBack) {
  testing::IsolatedHome home;
  testing::CommandHarness commands;
  ASSERT_EQ(commands.ok("save_app_config", {{"args",
                                             {{"config",
                                               {{"lastUsedPresetName", "with-counter"},
                                                {"schemaVersion", "1.0"},
                                                {"lastOpenedOutputPath", nullptr}}}}}}),
            nullptr);
  EXPECT_EQ(read_file(home.app_dir() / "config.json"),
            "{\n  \"schemaVersion\": \"1.0\",\n  \"lastUsedPresetName\": \"with-counter\"\n}");

  json full = {{"schemaVersion", "1.0"},
               {"lastSettings", {{"outputMode", "custom"}, {"formula", json::array()}, {"rate", 1.5}}},
               {"lastTasksCount", 12},
               {"lastWindowBounds", {{"w", 1200}, {"h", 800}}},
               {"lastUsedPresetName", "default"},
               {"lastOpenedOutputPath", "/out"},
               {"pageRecord", {{"version", 0}, {"state", {{"appPreferences", {{"language", "en"}}}}}}}};
  ASSERT_EQ(commands.ok("save_app_config", {{"args", {{"config", full}}}}), nullptr);
  const std::string saved = read_file(home.app_dir() / "config.json");
  EXPECT_EQ(saved, R"({
  "schemaVersion": "1.0",
  "lastSettings": {
    "formula": [],
    "outputMode": "custom",
    "rate": 1.5
  },
  "lastTasksCount": 12,
  "lastWindowBounds": {
    "h": 800,
    "w": 1200
  },
  "lastUsedPresetName": "default",
  "lastOpenedOutputPath": "/out",
  "pageRecord": {
    "state": {
      "appPreferences": {
        "language": "en"
      }
    },
    "version": 0
  }
})");
  auto loaded = commands.ok("load_app_config");
  EXPECT_EQ(json::parse(loaded.dump()), full);
  // Saving what was loaded writes the same bytes.
  ASSERT_EQ(commands.ok("save_app_config", {{"args", {{"config", json::parse(loaded.dump())}}}}), nullptr);
  EXPECT_EQ(read_file(home.app_dir() / "config.json"), saved);
}

TEST(AppConfigFile, MalformedArgumentsAreRefusedByTheBridge) {
  testing::IsolatedHome home;
  testing::CommandHarness commands;
  auto outcome = commands.call("save_app_config", {{"args", {{"config", {{"lastTasksCount", 1}}}}}});
  ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(outcome));
  EXPECT_EQ(std::get<BridgeRefusal>(outcome).text,
            "invalid args `args` for command `save_app_config`: missing field `schemaVersion`");
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "config.json"));
}

TEST(AppConfigFile, AFailedSaveLeavesThePreviousFileWhole) {
  testing::IsolatedHome home;
  testing::CommandHarness commands;
  ASSERT_EQ(commands.ok("save_app_config", {{"args", {{"config", {{"schemaVersion", "1.0"}, {"lastTasksCount", 2}}}}}}),
            nullptr);
  const std::string before = read_file(home.app_dir() / "config.json");
  {
    testing::FileSizeLimit limit(before.size());
    json big = {{"schemaVersion", "1.0"}, {"lastUsedPresetName", std::string(8192, 'p')}};
    EXPECT_EQ(commands.error("save_app_config", {{"args", {{"config", big}}}}).message(), "I/O error: File too large");
  }
  EXPECT_EQ(read_file(home.app_dir() / "config.json"), before);
  EXPECT_EQ(commands.ok("load_app_config").dump(), R"({"schemaVersion":"1.0","lastTasksCount":2})");
}

TEST(AppConfigFile, AFilePastTheLimitsIsSetAsideOnceAndTheDefaultsApply) {
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
  };
  const Case cases[] = {
      {"nested 200,000 deep", R"({"schemaVersion":"1.0","lastSettings":)" + testing::nested_arrays(200'000) + "}",
       "the JSON text nests deeper than 64 levels"},
      {"larger than 4 MiB",
       R"({"schemaVersion":"1.0","lastUsedPresetName":")" + std::string(stored_json_limits.max_bytes, 'p') + "\"}",
       "the file is larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::IsolatedHome home;
    testing::CommandHarness commands;
    write_file(home.app_dir() / "config.json", c.file);
    {
      testing::LogCapture log;
      EXPECT_EQ(commands.ok("load_app_config").dump(), R"({"schemaVersion":"1.0"})");
      EXPECT_NE(log.text().find(
                    R"(WARN trackweld_lib::storage::config — set aside "config.json" as "config.json.bad-)"),
                std::string::npos)
          << log.text();
      EXPECT_NE(log.text().find(std::string("\": ") + c.reason + "; using the defaults\n"), std::string::npos)
          << log.text();
    }
    EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "config.json"));
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(home.app_dir())) {
      if (entry.path().filename().string().starts_with("config.json.bad-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]).size(), c.file.size());
    // The next start reads no bad file and says nothing; saving works again.
    testing::LogCapture quiet;
    EXPECT_EQ(commands.ok("load_app_config").dump(), R"({"schemaVersion":"1.0"})");
    EXPECT_EQ(commands.ok("save_app_config",
                          {{"args", {{"config", {{"schemaVersion", "1.0"}, {"lastTasksCount", 1}}}}}}),
              nullptr);
    EXPECT_EQ(commands.ok("load_app_config").dump(), R"({"schemaVersion":"1.0","lastTasksCount":1})");
    EXPECT_EQ(quiet.text(), "");
  }
}

TEST(AppConfigFile, SavesWithinTheLimitsReadBackAndLargerOnesAreRefused) {
  testing::IsolatedHome home;
  testing::CommandHarness commands;
  // As deep as the arguments allow ({args:{config:{lastSettings}}} is 64 levels): saved and read back.
  json deepest = {{"schemaVersion", "1.0"}, {"lastSettings", json::parse(testing::nested_arrays(61))}};
  ASSERT_EQ(commands.ok("save_app_config", {{"args", {{"config", deepest}}}}), nullptr);
  EXPECT_EQ(json::parse(commands.ok("load_app_config").dump()), deepest);
  const std::string saved = read_file(home.app_dir() / "config.json");

  // A few megabytes of arguments that two-space indentation would make far larger than a stored file may be
  // (nested 58 deep, 20,000 times over): refused before anything is written.
  json piled = {{"schemaVersion", "1.0"}, {"lastSettings", json::array()}};
  for (int i = 0; i < 20'000; ++i) piled["lastSettings"].push_back(json::parse(testing::nested_arrays(58)));
  EXPECT_EQ(commands.error("save_app_config", {{"args", {{"config", piled}}}}).message(),
            "Config error: the configuration cannot be stored: the JSON text would be larger than 4 MiB");
  EXPECT_EQ(read_file(home.app_dir() / "config.json"), saved);
}

TEST(AppConfigFile, SetAsideNamesCarryTheTimeInUtc) {
  EXPECT_EQ(storage::set_aside_name("config.json", 1'799'999'999), "config.json.bad-20270115T075959Z");
  testing::TempDir folder;
  // A second file set aside in the same second gets a number rather than replacing the first.
  for (const char* text : {"first", "second"}) {
    write_file(folder / "p.json", text);
    ASSERT_TRUE(storage::set_aside_stored_file(folder / "p.json", log_targets::presets, "test"));
  }
  std::vector<std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    contents.push_back(read_file(entry.path()));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace trackweld
