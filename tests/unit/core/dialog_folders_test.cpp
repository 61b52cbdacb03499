// Where dialogs open: one remembered folder per purpose, kept in config.json across launches, and the nearest
// existing folder when the remembered one has gone.
#include "core/dialog_folders.hpp"

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "support/command_harness.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Answers every dialog with the next prepared choice and keeps the start folder each one was asked to open in.
class ScriptedDialogs final : public DialogService {
 public:
  std::vector<std::vector<std::string>> choices;
  std::vector<std::optional<fs::path>> starts;

  Result<std::vector<std::string>> open_files(const OpenFileRequest& request) override {
    starts.push_back(request.start_folder);
    return next();
  }
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override {
    starts.push_back(request.start_folder);
    auto chosen = next();
    return chosen.empty() ? std::optional<std::string>() : std::optional<std::string>(chosen.front());
  }
  Result<std::optional<std::string>> choose_folder(const FolderRequest& request) override {
    starts.push_back(request.start_folder);
    auto chosen = next();
    return chosen.empty() ? std::optional<std::string>() : std::optional<std::string>(chosen.front());
  }

 private:
  std::vector<std::string> next() {
    if (choices.empty()) return {};
    auto chosen = choices.front();
    choices.erase(choices.begin());
    return chosen;
  }
};

TEST(DialogStartFolder, ARemovedFolderFallsBackToItsNearestExistingParentElseHome) {
  testing::TempDir root;
  fs::create_directories(root / "show/s01");
  const fs::path home = root / "home";
  struct Case {
    std::optional<std::string> remembered;
    fs::path expected;
  };
  const Case cases[] = {
      {(root / "show/s01").string(), root / "show/s01"},
      {(root / "show/s01/").string(), root / "show/s01"},
      {(root / "show/s02/extras").string(), root / "show"},  // the season folder was removed
      {(root / "show/s01/ep01.mp4").string(), root / "show/s01"},  // a file where a folder was
      {"/no-such-disk/videos", home},                              // nothing left but the root
      {"/", "/"},
      {"videos/s01", home},  // not absolute
      {"", home},
      {std::nullopt, home},
      {std::string("/tmp\0x", 6), home},
  };
  write_file(root / "show/s01/ep01.mp4", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remembered.value_or("(none)"));
    EXPECT_EQ(existing_start_folder(c.remembered, home), c.expected);
  }
}

TEST(RememberedFolders, EachPurposeOpensWhereItsLastChoiceWasMadeAcrossLaunches) {
  testing::IsolatedHome home;
  testing::TempDir media;
  fs::create_directories(media / "season/audio");
  fs::create_directories(media / "out");
  const auto video = (media / "season/ep01.mkv").string();
  const auto audio = (media / "season/audio/ep01_ru.wav").string();
  auto home_folder = [&]() -> std::optional<fs::path> { return home.home(); };

  ScriptedDialogs shown;
  {
    RememberedFolders folders(shown, app::config_folder_store(), home_folder);
    shown.choices = {{video}, {audio}, {(media / "out").string()}, {}, {(media / "season/s01.json").string()}};
    ASSERT_TRUE(folders.open_files({"", {}, true, std::nullopt, DialogPurpose::Videos}).has_value());
    ASSERT_TRUE(folders.open_files({"", {}, true, std::nullopt, DialogPurpose::Audios}).has_value());
    ASSERT_TRUE(folders.choose_folder({"", std::nullopt, DialogPurpose::OutputFolder}).has_value());
    // A cancelled dialog moves nothing.
    ASSERT_TRUE(folders.open_files({"", {}, false, std::nullopt, DialogPurpose::Ffmpeg}).has_value());
    ASSERT_TRUE(folders.save_file({"", {}, "s01.json", std::nullopt, DialogPurpose::Presets}).has_value());
    // Until now every purpose opened at home: none had a folder yet.
    for (const auto& start : shown.starts) EXPECT_EQ(start, home.home());
  }
  const auto stored = nlohmann::json::parse(read_file(home.app_dir() / "config.json"));
  EXPECT_EQ(stored["dialogFolders"], (nlohmann::json{{"audios", (media / "season/audio").string()},
                                                     {"outputFolder", (media / "out").string()},
                                                     {"presets", (media / "season").string()},
                                                     {"videos", (media / "season").string()}}));

  // The next launch: each opens in its own folder; one whose folder was removed opens in the nearest parent;
  // a request that names its own start folder keeps it; a dialog with no purpose is left as asked.
  fs::remove_all(media / "season/audio");
  shown.starts.clear();
  RememberedFolders folders(shown, app::config_folder_store(), home_folder);
  ASSERT_TRUE(folders.open_files({"", {}, true, std::nullopt, DialogPurpose::Videos}).has_value());
  ASSERT_TRUE(folders.open_files({"", {}, true, std::nullopt, DialogPurpose::Audios}).has_value());
  ASSERT_TRUE(folders.choose_folder({"", std::nullopt, DialogPurpose::OutputFolder}).has_value());
  ASSERT_TRUE(folders.open_files({"", {}, false, std::nullopt, DialogPurpose::Ffmpeg}).has_value());
  ASSERT_TRUE(folders.save_file({"", {}, "s01.json", std::nullopt, DialogPurpose::Presets}).has_value());
  ASSERT_TRUE(folders.choose_folder({"", media.path(), DialogPurpose::OutputFolder}).has_value());
  ASSERT_TRUE(folders.open_files({"", {}, false, std::nullopt, DialogPurpose::None}).has_value());
  const std::vector<std::optional<fs::path>> expected = {media / "season", media / "season", media / "out", home.home(),
                                                         media / "season", media.path(),     std::nullopt};
  EXPECT_EQ(shown.starts, expected);
}

TEST(RememberedFolders, ThePagesConfigSaveKeepsThemAndADamagedEntryCostsNothingElse) {
  testing::IsolatedHome home;
  write_file(home.app_dir() / "config.json",
             R"({"schemaVersion": "1.0", "lastTasksCount": 2,
                 "dialogFolders": {"videos": "/srv/season", "audios": 7, "presets": null}})");
  testing::CommandHarness commands;
  EXPECT_EQ(commands.ok("load_app_config").dump(),
            R"({"schemaVersion":"1.0","lastTasksCount":2,"dialogFolders":{"videos":"/srv/season"}})");
  // The page's record has no dialog folders (or stale ones): the stored ones stay.
  commands.ok("save_app_config",
              {{"args",
                {{"config",
                  {{"schemaVersion", "1.0"}, {"lastTasksCount", 3}, {"dialogFolders", {{"videos", "/x"}}}}}}}});
  EXPECT_EQ(commands.ok("load_app_config").dump(),
            R"({"schemaVersion":"1.0","lastTasksCount":3,"dialogFolders":{"videos":"/srv/season"}})");
}

}  // namespace
}  // namespace trackweld
