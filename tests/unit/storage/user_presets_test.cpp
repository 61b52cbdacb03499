#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "core/json_limits.hpp"
#include "storage/user_presets.hpp"
#include "support/command_harness.hpp"
#include "support/refusal_cases.hpp"

namespace trackweld {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

json preset_named(const std::string& name, const std::string& schema = "1.0") {
  return {{"schemaVersion", schema},
          {"trackweldVersion", "1.5.0"},
          {"name", name},
          {"createdAt", "2026-05-15T19:12:35.696Z"},
          {"settings", {{"outputMode", "near_video"}, {"forcedTranscodeBitrateKbps", 256}, {"formula", json::array()}}},
          {"tasksTemplate", json::array({{{"enabled", true}}})}};
}

json save_args(const json& preset, bool overwrite) {
  return {{"args", {{"preset", preset}, {"overwrite", overwrite}}}};
}

std::vector<std::string> names_of(const nlohmann::ordered_json& presets) {
  std::vector<std::string> names;
  for (const auto& preset : presets) names.push_back(preset["name"]);
  return names;
}

class UserPresets : public ::testing::Test {
 protected:
  std::filesystem::path presets_dir() const { return home.app_dir() / "presets"; }
  testing::IsolatedHome home;
  testing::CommandHarness commands;
};

TEST_F(UserPresets, SaveWritesTheDocumentAndListingReadsItBack) {
  // The folder query is answered on the caller's thread, without a trip through the pool.
  const CommandTable& table = commands.table();
  EXPECT_EQ(table.find("get_user_presets_dir")->mode, DispatchMode::Synchronous);
  EXPECT_EQ(commands.ok("get_user_presets_dir"), presets_dir().string());
  EXPECT_TRUE(std::filesystem::is_empty(presets_dir()));

  ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named("My/Preset: v2?"), false)), nullptr);
  const auto file = presets_dir() / "My_Preset_ v2_.json";
  EXPECT_EQ(read_file(file), R"({
  "schemaVersion": "1.0",
  "trackweldVersion": "1.5.0",
  "name": "My/Preset: v2?",
  "createdAt": "2026-05-15T19:12:35.696Z",
  "settings": {
    "forcedTranscodeBitrateKbps": 256,
    "formula": [],
    "outputMode": "near_video"
  },
  "tasksTemplate": [
    {
      "enabled": true
    }
  ]
})");
  auto listed = commands.ok("load_user_presets");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].dump(), nlohmann::ordered_json::parse(read_file(file)).dump());
  // Saving what was listed writes the very same bytes.
  const std::string before = read_file(file);
  ASSERT_EQ(commands.ok("save_user_preset", save_args(listed[0], true)), nullptr);
  EXPECT_EQ(read_file(file), before);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(presets_dir()), {}), 1);
}

TEST_F(UserPresets, OverwriteRulesAndSharedFileNames) {
  ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named("a/b"), false)), nullptr);
  EXPECT_EQ(commands.error("save_user_preset", save_args(preset_named("a_b"), false)).message(),
            "Preset error: preset 'a_b' already exists");
  ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named("a_b"), true)), nullptr);
  EXPECT_EQ(names_of(commands.ok("load_user_presets")), std::vector<std::string>{"a_b"});

  // Overwrite replaces whatever is there without looking at it.
  write_file(presets_dir() / "junk.json", "not a preset");
  ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named("junk"), true)), nullptr);

  EXPECT_EQ(commands.error("save_user_preset", save_args(preset_named("v2", "2.0"), true)).message(),
            "Preset error: unsupported schemaVersion 2.0");
  EXPECT_FALSE(std::filesystem::exists(presets_dir() / "v2.json"));

  // Deleting "a/b" removes the file that "a_b" was saved in; deleting again is fine.
  EXPECT_EQ(commands.ok("delete_user_preset", {{"args", {{"name", "a/b"}}}}), nullptr);
  EXPECT_FALSE(std::filesystem::exists(presets_dir() / "a_b.json"));
  EXPECT_EQ(commands.ok("delete_user_preset", {{"args", {{"name", "a/b"}}}}), nullptr);
  EXPECT_EQ(names_of(commands.ok("load_user_presets")), std::vector<std::string>{"junk"});
}

TEST_F(UserPresets, BadNamesStayInsideTheFolder) {
  for (const std::string& name : std::vector<std::string>{"..", "../..", "/", std::string("\0", 1), "   ", ". /. "}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named(name), true)), nullptr);
    EXPECT_TRUE(std::filesystem::exists(presets_dir() / storage::preset_file_name(name)));
    EXPECT_EQ(commands.ok("delete_user_preset", {{"args", {{"name", name}}}}), nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_empty(presets_dir()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.app_dir()), {}), 1);  // only "presets"
}

TEST_F(UserPresets, ListingSkipsOtherFilesAndWarnsAboutBadOnes) {
  std::filesystem::create_directories(presets_dir());
  for (const char* name : {"b", "B", "a"}) {
    ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named(name), false)), nullptr);
  }
  // Two files naming the same preset keep directory order among themselves (stable sort).
  write_file(presets_dir() / "copy of a.json", read_file(presets_dir() / "a.json"));
  write_file(presets_dir() / "x.JSON", read_file(presets_dir() / "a.json"));
  write_file(presets_dir() / ".json", read_file(presets_dir() / "a.json"));
  std::filesystem::create_symlink(presets_dir() / "a.json", presets_dir() / "y.json");
  std::filesystem::create_directory(presets_dir() / "folder.json");
  ASSERT_EQ(::mkfifo((presets_dir() / "pipe.json").c_str(), 0644), 0);
  write_file(presets_dir() / "z.json", "null");
  write_file(presets_dir() / "dup.json", R"({"name": "d", "name": "e"})");
  write_file(presets_dir() / "old.json", preset_named("old", "0.9").dump());
  write_file(presets_dir() / "latin1.json", "\xff\xfe");

  testing::LogCapture log(LogLevel::Debug);
  auto listed = commands.ok("load_user_presets");
  EXPECT_EQ(names_of(listed), (std::vector<std::string>{"B", "a", "a", "b"}));
  const std::string lines = log.text();
  for (const char* expected :
       {"WARN trackweld_lib::storage::presets \u2014 skipping preset \"z.json\": JSON error: invalid type for "
        "`preset`: null, expected a map\n",
        "WARN trackweld_lib::storage::presets \u2014 skipping preset \"dup.json\": JSON error: duplicate field "
        "`name`\n",
        "WARN trackweld_lib::storage::presets \u2014 skipping preset \"old.json\": Preset error: unsupported "
        "schemaVersion 0.9\n",
        "WARN trackweld_lib::storage::presets \u2014 skipping preset \"latin1.json\": I/O error: stream did not "
        "contain valid UTF-8\n"}) {
    EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n---\n" << lines;
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;  // nothing about the ignored entries
}

// Only the files set aside, by the name each one had.
std::vector<std::string> set_aside_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (auto mark = name.find(".bad-"); mark != std::string::npos) names.push_back(name.substr(0, mark));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(UserPresets, AFilePastTheLimitsIsSetAsideAndTheRestStillList) {
  std::filesystem::create_directories(presets_dir());
  ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named("kept"), false)), nullptr);
  // Settings to the limit: the document is 64 deep, as deep as a save can make it.
  const std::string at_limit = testing::preset_with_settings(testing::nested_arrays(63), "at the limit");
  write_file(presets_dir() / "at-limit.json", at_limit);
  const std::string deep = testing::preset_with_settings(testing::nested_arrays(200'000));
  write_file(presets_dir() / "deep.json", deep);
  const std::string huge = testing::preset_with_settings("\"" + std::string(stored_json_limits.max_bytes, 'x') + "\"");
  write_file(presets_dir() / "huge.json", huge);

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first listing" : "the next one");
    testing::LogCapture log;
    EXPECT_EQ(names_of(commands.ok("load_user_presets")), (std::vector<std::string>{"at the limit", "kept"}));
    EXPECT_EQ(set_aside_in(presets_dir()), (std::vector<std::string>{"deep.json", "huge.json"}));
    const std::string lines = log.text();
    if (start == 0) {
      for (const char* expected :
           {R"(set aside "deep.json" as "deep.json.bad-)", R"(": the JSON text nests deeper than 64 levels)",
            R"(set aside "huge.json" as "huge.json.bad-)", R"(": the file is larger than 4 MiB)"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n---\n" << lines;
      }
    } else {
      EXPECT_EQ(lines, "");  // set aside once, never read again
    }
  }
  EXPECT_FALSE(std::filesystem::exists(presets_dir() / "deep.json"));
  // Kept as they were, for the user to look at.
  for (const auto& entry : std::filesystem::directory_iterator(presets_dir())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("deep.json.bad-")) {
      EXPECT_EQ(read_file(entry.path()), deep);
    }
    if (name.starts_with("huge.json.bad-")) {
      EXPECT_EQ(read_file(entry.path()).size(), huge.size());
    }
  }
}

TEST_F(UserPresets, SavesReadBackAndNeverWriteMoreThanALoadReads) {
  // Settings nested as deep as the arguments allow are saved and listed back.
  json deepest = preset_named("deepest");
  deepest["settings"] = json::parse(testing::nested_arrays(61));  // 64 levels with {args:{preset:{settings}}}
  ASSERT_EQ(commands.ok("save_user_preset", save_args(deepest, false)), nullptr);
  EXPECT_EQ(commands.ok("load_user_presets")[0]["settings"], deepest["settings"]);

  // Arguments well within a request whose two-space indentation would pass what a stored file may hold
  // (the same text 20,000 times over, 60 deep): refused, nothing written.
  json piled = preset_named("piled");
  piled["settings"] = json::array();
  for (int i = 0; i < 20'000; ++i) piled["settings"].push_back(json::parse(testing::nested_arrays(58)));
  EXPECT_LT(save_args(piled, false).dump().size(), 3u * 1024 * 1024);
  EXPECT_EQ(commands.error("save_user_preset", save_args(piled, false)).message(),
            "Preset error: the preset cannot be stored: the JSON text would be larger than 4 MiB");
  EXPECT_FALSE(std::filesystem::exists(presets_dir() / "piled.json"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(presets_dir()), {}), 1);
}

TEST_F(UserPresets, AnUnreadableFolderIsAnError) {
  std::filesystem::create_directories(home.app_dir());
  write_file(presets_dir(), "a file where the folder should be");
  EXPECT_EQ(commands.error("load_user_presets").kind(), ErrorKind::Io);
  EXPECT_EQ(commands.error("save_user_preset", save_args(preset_named("x"), false)).kind(), ErrorKind::Io);
  EXPECT_EQ(read_file(presets_dir()), "a file where the folder should be");
}

TEST_F(UserPresets, AFailedSaveLeavesThePreviousFileWhole) {
  ASSERT_EQ(commands.ok("save_user_preset", save_args(preset_named("keep"), false)), nullptr);
  const std::string before = read_file(presets_dir() / "keep.json");
  json bigger = preset_named("keep");
  bigger["settings"]["customOutputPath"] = std::string(4096, 'x');
  {
    testing::FileSizeLimit limit(before.size() + 16);
    auto error = commands.error("save_user_preset", save_args(bigger, true));
    EXPECT_EQ(error.message(), "I/O error: File too large");
  }
  EXPECT_EQ(read_file(presets_dir() / "keep.json"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(presets_dir()), {}), 1);  // no temporary left
  EXPECT_EQ(names_of(commands.ok("load_user_presets")), std::vector<std::string>{"keep"});
}

// Answers every dialog from a script and remembers what was asked.
class ScriptedDialogs final : public DialogService {
 public:
  std::vector<std::string> files_answer;
  std::optional<std::string> save_answer, folder_answer;
  std::optional<OpenFileRequest> last_open;
  std::optional<SaveFileRequest> last_save;
  std::optional<FolderRequest> last_folder;

  Result<std::vector<std::string>> open_files(const OpenFileRequest& request) override {
    last_open = request;
    return files_answer;
  }
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override {
    last_save = request;
    return save_answer;
  }
  Result<std::optional<std::string>> choose_folder(const FolderRequest& request) override {
    last_folder = request;
    return folder_answer;
  }
};

TEST(PresetExchange, ExportAndImportThroughTheDialogs) {
  testing::IsolatedHome home;
  testing::TempDir elsewhere;
  ScriptedDialogs dialogs;
  testing::CommandHarness commands(&dialogs);
  json preset = preset_named("Shared: one");
  preset["author"] = "dropped";

  // Cancelled: null, nothing written.
  EXPECT_EQ(commands.ok("export_preset", {{"args", {{"preset", preset}}}}), nullptr);
  ASSERT_TRUE(dialogs.last_save);
  EXPECT_EQ(dialogs.last_save->suggested_name, "Shared: one.json");
  ASSERT_EQ(dialogs.last_save->filters.size(), 1u);
  EXPECT_EQ(dialogs.last_save->filters[0].name, "JSON preset");
  EXPECT_EQ(dialogs.last_save->filters[0].extensions, std::vector<std::string>{"json"});

  dialogs.save_answer = (elsewhere / "shared.json").string();
  EXPECT_EQ(commands.ok("export_preset", {{"args", {{"preset", preset}}}}), *dialogs.save_answer);
  const std::string written = read_file(*dialogs.save_answer);
  EXPECT_EQ(written.find("author"), std::string::npos);
  EXPECT_FALSE(written.ends_with("\n"));

  EXPECT_EQ(commands.ok("import_preset"), nullptr);  // cancelled
  ASSERT_TRUE(dialogs.last_open);
  EXPECT_FALSE(dialogs.last_open->allow_multiple);
  dialogs.files_answer = {*dialogs.save_answer};
  EXPECT_EQ(commands.ok("import_preset").dump(2), written);

  // Any schema version imports; nothing lands in the presets folder.
  write_file(elsewhere / "future.json", preset_named("future", "2.0").dump());
  dialogs.files_answer = {(elsewhere / "future.json").string()};
  EXPECT_EQ(commands.ok("import_preset")["schemaVersion"], "2.0");
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "presets" / "future.json"));

  write_file(elsewhere / "bad.json", R"({"schemaVersion": "1.0"})");
  dialogs.files_answer = {(elsewhere / "bad.json").string()};
  EXPECT_EQ(commands.error("import_preset").message(), "Preset error: invalid preset JSON in " +
                                                           (elsewhere / "bad.json").string() +
                                                           ": missing field `trackweldVersion`");
  dialogs.files_answer = {(elsewhere / "missing.json").string()};
  EXPECT_EQ(commands.error("import_preset").kind(), ErrorKind::Io);
}

TEST(PresetExchange, AnImportPastTheLimitsIsRefusedAndTheFileLeftAlone) {
  testing::IsolatedHome home;
  testing::TempDir elsewhere;
  ScriptedDialogs dialogs;
  testing::CommandHarness commands(&dialogs);
  const std::pair<std::string, std::string> cases[] = {
      {testing::preset_with_settings(testing::nested_arrays(200'000)), "the JSON text nests deeper than 64 levels"},
      {testing::preset_with_settings("\"" + std::string(stored_json_limits.max_bytes, 'x') + "\""),
       "the file is larger than 4 MiB"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(reason);
    const auto chosen = elsewhere / "chosen.json";
    write_file(chosen, text);
    dialogs.files_answer = {chosen.string()};
    EXPECT_EQ(commands.error("import_preset").message(),
              "Preset error: invalid preset JSON in " + chosen.string() + ": " + reason);
    EXPECT_EQ(read_file(chosen), text);  // the user's file: never renamed
  }
  // Exporting is bounded as saving is.
  json piled = preset_named("piled");
  piled["settings"] = json::array();
  for (int i = 0; i < 20'000; ++i) piled["settings"].push_back(json::parse(testing::nested_arrays(58)));
  dialogs.save_answer = (elsewhere / "piled.json").string();
  EXPECT_EQ(commands.error("export_preset", {{"args", {{"preset", piled}}}}).message(),
            "Preset error: the preset cannot be stored: the JSON text would be larger than 4 MiB");
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "piled.json"));
}

TEST(PresetExchange, WithoutAWindowTheDialogCommandsFailWithAShellError) {
  testing::IsolatedHome home;
  testing::CommandHarness commands;  // NoDialogs, as in invoke and serve without a display
  for (auto [name, arguments] :
       std::vector<std::pair<std::string, json>>{{"export_preset", {{"args", {{"preset", preset_named("x")}}}}},
                                                 {"import_preset", json::object()},
                                                 {"browse_files", {{"args", {{"kind", "video"}}}}},
                                                 {"select_folder", {{"args", json::object()}}}}) {
    EXPECT_EQ(commands.error(name, arguments).kind(), ErrorKind::Dialog) << name;
  }
}

}  // namespace
}  // namespace trackweld
