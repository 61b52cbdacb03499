// list_folder through the command table, on real folders: what the page's own file dialog shows.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <regex>

#include "support/command_harness.hpp"

namespace trackweld {
namespace {

using nlohmann::json;
using testing::write_file;

// Folds name and kind into one string, "alpha/" for a folder and "mov" for a file, so one vector
// comparison checks order, kind and completeness together.
std::vector<std::string> names_of(const nlohmann::ordered_json& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries)
    names.push_back(entry.at("name").get<std::string>() + (entry.at("isFolder") ? "/" : ""));
  return names;
}

TEST(ListFolder, FoldersFirstThenFilesByNameWithoutLetterCaseHiddenLeftOut) {
  testing::TempDir tree;
  testing::CommandHarness commands;
  const auto folder = tree / "shoot";
  // The names tell sort rules apart. Byte order would put "CLIP.MOV" before "archive.tar.mov", and
  // "Яблоко" before "жук"; comparing lower-cased code points would put "Ёлка" last, because ё
  // comes after я in Unicode. The file "mov" has no extension at all, so a filter for mov must not
  // match it.
  for (const char* name : {"b-take.mov", "A-take.MOV", "clip.mp4", "notes.txt", "CLIP.MOV", "Яблоко.wav", "Ёлка.wav",
                           "жук.wav", "archive.tar.mov", "mov", ".hidden.mov"}) {
    write_file(folder / name, "12345");
  }
  std::filesystem::create_directories(folder / "Zeta");
  std::filesystem::create_directories(folder / "alpha");
  std::filesystem::create_directories(folder / ".cache");
  // A link to a folder counts as a folder: it is sorted among them and survives every extension
  // filter.
  std::filesystem::create_directory_symlink(folder / "alpha", folder / "Beta-link");
  // The target is never created, so the link leads nowhere and is left out of the listing.
  std::filesystem::create_symlink(folder / "gone.mov", folder / "broken.mov");
  // A named pipe with a video's extension: it is neither file nor folder, and the name alone must
  // not get it listed.
  ASSERT_EQ(::mkfifo((folder / "pipe.mov").c_str(), 0644), 0);
  // A fixed modification time, written back as UTC text with milliseconds.
  timeval times[2] = {{1765712303, 250000}, {1765712303, 250000}};
  // utimes takes the access time first and the modification time second. 250000 microseconds
  // become the .250 in the text expected below.
  ASSERT_EQ(::utimes((folder / "clip.mp4").c_str(), times), 0);

  const std::string path = folder.string();
  // Folders come first, each group in its own order. "CLIP.MOV" stands before "clip.mp4" because,
  // with case ignored, "mo" sorts before "mp".
  const std::vector<std::string> everything = {"alpha/",     "Beta-link/", "Zeta/",     "A-take.MOV", "archive.tar.mov",
                                               "b-take.mov", "CLIP.MOV",   "clip.mp4",  "mov",        "notes.txt",
                                               "Ёлка.wav",   "жук.wav",    "Яблоко.wav"};
  struct Case {
    const char* name;
    json args;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no filter", {{"path", path}}, everything},
      {"null or empty extensions mean no filter", {{"path", path}, {"extensions", nullptr}}, everything},
      {"an empty list is no filter either", {{"path", path}, {"extensions", json::array()}}, everything},
      {"filter matches any letter case, folders stay",
       {{"path", path}, {"extensions", {"MP4", "mov"}}},
       {"alpha/", "Beta-link/", "Zeta/", "A-take.MOV", "archive.tar.mov", "b-take.mov", "CLIP.MOV", "clip.mp4"}},
      {"a leading dot in the filter is tolerated",
       {{"path", path}, {"extensions", {".wav"}}},
       {"alpha/", "Beta-link/", "Zeta/", "Ёлка.wav", "жук.wav", "Яблоко.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = commands.ok("list_folder", {{"args", c.args}});
    EXPECT_EQ(names_of(entries), c.expected);
  }

  // With this filter clip.mp4 is the only file left, so it is the last entry, and the first is the
  // folder alpha.
  auto entries = commands.ok("list_folder", {{"args", {{"path", path}, {"extensions", {"mp4"}}}}});
  const auto& clip = entries.back();
  // The size is the five bytes of "12345". Comparing the dump also fixes the order of the keys.
  EXPECT_EQ(clip.dump(), R"({"name":"clip.mp4","isFolder":false,"size":5,"modified":"2025-12-14T11:38:23.250Z"})");
  // A folder reports 0, not the size its file system gives for the directory itself.
  EXPECT_EQ(entries.front().at("size"), 0);
  // The folder's time is that of the test run, so only its form can be checked.
  EXPECT_TRUE(std::regex_match(entries.front().at("modified").get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

TEST(ListFolder, RefusesWhatIsNotAnAbsoluteFolderNamingThePath) {
  testing::TempDir tree;
  testing::CommandHarness commands;
  write_file(tree / "file.mov", "");
  const std::string missing = (tree / "missing").string();
  const std::string file = (tree / "file.mov").string();
  struct Case {
    std::string path;
    ErrorKind kind;
    std::string message_part;
  };
  // The kinds differ on purpose: Io when the system cannot find the path, Other when the path is
  // relative, empty or names a plain file. An empty path has nothing to quote, so its message is
  // checked for the rule instead.
  for (const auto& c : std::vector<Case>{{"relative/folder", ErrorKind::Other, "\"relative/folder\""},
                                         {"", ErrorKind::Other, "absolute path"},
                                         {missing, ErrorKind::Io, missing},
                                         {file, ErrorKind::Other, file + " is not a folder"}}) {
    SCOPED_TRACE(c.path);
    auto error = commands.error("list_folder", {{"args", {{"path", c.path}}}});
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_NE(error.message().find(c.message_part), std::string::npos) << error.message();
  }
  // Arguments of the wrong shape never reach the command.
  auto refused = commands.call("list_folder", {{"args", {{"path", tree.path().string()}, {"extensions", "mov"}}}});
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(refused));
}

TEST(ListFolder, AnUnreadableFolderIsAnErrorAndUnreadableEntriesAreSkipped) {
  // Root reads a folder whatever its mode bits say, so the listing would succeed and the checks
  // below would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  testing::TempDir tree;
  testing::CommandHarness commands;
  write_file(tree / "locked" / "inside.mov", "");
  std::filesystem::permissions(tree / "locked", std::filesystem::perms::none);
  auto error = commands.error("list_folder", {{"args", {{"path", (tree / "locked").string()}}}});
  EXPECT_EQ(error.kind(), ErrorKind::Io);
  EXPECT_NE(error.message().find("locked"), std::string::npos) << error.message();
  // The locked folder is still listed in its parent: only its inside is out of reach.
  EXPECT_EQ(names_of(commands.ok("list_folder", {{"args", {{"path", tree.path().string()}}}})),
            std::vector<std::string>{"locked/"});
  // Gives the rights back so the tree can be removed: its owner cannot empty a folder without
  // them. The checks above are EXPECT, not ASSERT, so a failed one still lets the test reach this
  // line.
  std::filesystem::permissions(tree / "locked", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace trackweld
