/*
 * Checks the commands that take paths from the page: expanding dropped files and folders, writing
 * a text file, and the file and folder pickers. The first two work on real temporary trees and are
 * judged by the returned list or by what is on disk afterwards. The pickers run against
 * ScriptedDialogs, handed to the harness in place of a real dialog: it stores each request and
 * returns the answer set beforehand, so a test sees both what was asked and how the answer reaches
 * the page.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/command_harness.hpp"

namespace trackweld {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

// A multiset, because a directory is read in no promised order, yet a path returned twice must
// still show as a difference.
std::multiset<std::string> expand(testing::CommandHarness& commands, const std::vector<std::string>& paths) {
  auto result = commands.ok("expand_paths", {{"paths", paths}});
  std::multiset<std::string> out;
  for (const auto& path : result) out.insert(path.get<std::string>());
  return out;
}

// Makes empty files numbered from 0, so a count of 10 gives f0.mov to f9.mov.
void make_files(const std::filesystem::path& folder, int count, const std::string& prefix = "f") {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) write_file(folder / (prefix + std::to_string(i) + ".mov"), "");
}

TEST(ExpandPaths, WalksFourLevelsAndSkipsHiddenAndLinkedEntries) {
  testing::TempDir tree;
  testing::CommandHarness commands;
  const auto drop = tree / "drop";
  write_file(drop / "top.mov", "");
  write_file(drop / ".DS_Store", "");
  write_file(drop / ".hidden" / "inside.mov", "");
  std::filesystem::path level = drop;
  // Each level holds one file named after its depth. Starting from drop, file4.wav is the last one
  // reached and file5.wav lies too deep. Depth counts from each given path, so when level4 itself
  // is given further down, file5.wav is found.
  for (int depth = 1; depth <= 5; ++depth) {
    level /= "level" + std::to_string(depth);
    write_file(level / ("file" + std::to_string(depth) + ".wav"), "");
  }
  // Links below the top are never followed, so a loop costs nothing.
  std::filesystem::create_directory_symlink(drop, drop / "level1" / "loop");
  // A link to a file is left out as well, so top.mov is not reported twice.
  std::filesystem::create_symlink(drop / "top.mov", drop / "link.mov");
  // Hidden entries are skipped only inside a folder; this one is passed by name and must come
  // back.
  write_file(tree / ".dropped-hidden.mov", "");
  // A pipe is no regular file, so its name does not bring it into the result.
  ASSERT_EQ(::mkfifo((drop / "pipe.mov").c_str(), 0644), 0);

  const std::string d = drop.string();
  // The missing path adds nothing and does not make the command fail.
  EXPECT_EQ(expand(commands, {d, (tree / ".dropped-hidden.mov").string(), (tree / "missing.mov").string()}),
            (std::multiset<std::string>{d + "/top.mov", d + "/level1/file1.wav", d + "/level1/level2/file2.wav",
                                        d + "/level1/level2/level3/file3.wav",
                                        d + "/level1/level2/level3/level4/file4.wav",
                                        (tree / ".dropped-hidden.mov").string()}));
  // A dropped link to a folder is walked once; a folder given with a trailing slash joins cleanly.
  EXPECT_EQ(expand(commands, {(drop / "level1" / "loop").string() + "/level1/level2/level3/level4/"}),
            (std::multiset<std::string>{(drop / "level1/loop/level1/level2/level3/level4/file4.wav").string(),
                                        (drop / "level1/loop/level1/level2/level3/level4/level5/file5.wav").string()}));
  // The explicit length 13 keeps the NUL and the x after the 11 characters of /etc/passwd. Cut at
  // the NUL, the path would name an existing file and come back in the result.
  EXPECT_TRUE(commands.ok("expand_paths", {{"paths", {(tree / "missing").string(), std::string("/etc/passwd\0x", 13)}}})
                  .empty());
}

TEST(ExpandPaths, StopsAtFiveThousand) {
  testing::TempDir tree;
  testing::CommandHarness commands;
  make_files(tree / "six-thousand", 6000);
  // Reaching the limit is not an error: the list simply ends there.
  EXPECT_EQ(commands.ok("expand_paths", {{"paths", {(tree / "six-thousand").string()}}}).size(), 5000u);

  // 4,999 dropped files, then a folder: the folder adds exactly one; later input is not looked at.
  make_files(tree / "loose", 4999, "loose");
  make_files(tree / "folder", 10);
  // The order of this list is the point: 4,999 files, then the folder, then one file once more.
  // The folder has 10 files but room for one, and the last path comes after the limit is reached.
  std::vector<std::string> dropped;
  for (const auto& entry : std::filesystem::directory_iterator(tree / "loose")) dropped.push_back(entry.path());
  dropped.push_back((tree / "folder").string());
  dropped.push_back((tree / "loose" / "loose0.mov").string());
  auto result = commands.ok("expand_paths", {{"paths", dropped}});
  ASSERT_EQ(result.size(), 5000u);
  // Index 4999 is the last place. rfind with position 0 tests for a prefix, so any file of the
  // folder will do, as the reading order is not fixed.
  EXPECT_EQ(result[4999].get<std::string>().rfind((tree / "folder").string() + "/", 0), 0u);
}

TEST(WriteTextFile, AbsolutePathsOnlyAndFoldersAreCreated) {
  testing::TempDir root;
  testing::CommandHarness commands;
  // "~" is not expanded, so a path starting with it counts as relative, just like "./".
  for (std::string path : {"report.txt", "", "./report.txt", "~/report.txt"}) {
    EXPECT_EQ(commands.error("write_text_file", {{"args", {{"path", path}, {"contents", "x"}}}}).message(),
              "write_text_file requires an absolute path")
        << path;
  }
  // Neither new nor dir exists yet; the first write has to create both.
  const auto target = root / "new" / "dir" / "report.txt";
  ASSERT_EQ(commands.ok("write_text_file", {{"args", {{"path", target.string()}, {"contents", "первый\n"}}}}), nullptr);
  EXPECT_EQ(read_file(target), "первый\n");
  // A second write replaces the old contents instead of adding to them.
  ASSERT_EQ(commands.ok("write_text_file", {{"args", {{"path", target.string()}, {"contents", "2"}}}}), nullptr);
  EXPECT_EQ(read_file(target), "2");

  // A path with a NUL would reach the system as a shorter path: refused, nothing written.
  EXPECT_EQ(commands
                .error("write_text_file",
                       {{"args", {{"path", target.string() + std::string("\0.bak", 5)}, {"contents", "x"}}}})
                .kind(),
            ErrorKind::Io);
  // Cut at the NUL, the refused path would be target itself, and the file would now hold "x".
  EXPECT_EQ(read_file(target), "2");
  // A file standing where a folder must be: an Io error.
  EXPECT_EQ(commands
                .error("write_text_file", {{"args", {{"path", (target / "below.txt").string()}, {"contents", "x"}}}})
                .kind(),
            ErrorKind::Io);
}

// Answers every dialog from a script and remembers what was asked.
class ScriptedDialogs final : public DialogService {
 public:
  // Empty until a test fills it, which browse_files passes on as an empty array.
  std::vector<std::string> files_answer;
  // Unset until a test fills it, which select_folder passes on as null.
  std::optional<std::string> folder_answer;
  // Requests are kept in call order, so opens[i] belongs to the browse_files call number i,
  // counted from 0.
  std::vector<OpenFileRequest> opens;
  std::vector<FolderRequest> folders;

  Result<std::vector<std::string>> open_files(const OpenFileRequest& request) override {
    opens.push_back(request);
    return files_answer;
  }
  Result<std::optional<std::string>> save_file(const SaveFileRequest&) override { return std::nullopt; }
  Result<std::optional<std::string>> choose_folder(const FolderRequest& request) override {
    folders.push_back(request);
    return folder_answer;
  }
};

TEST(Pickers, FiltersAnswersAndStartFolder) {
  ScriptedDialogs dialogs;
  // The harness gets a pointer to dialogs, which is declared first and so outlives it.
  testing::CommandHarness commands(&dialogs);
  EXPECT_EQ(commands.ok("browse_files", {{"args", {{"kind", "audio"}}}}), nlohmann::ordered_json::array());
  // Only the exact word "audio" selects the audio filter. Any other kind here, even "Audio" or an
  // empty one, gets the video filter and no error.
  for (const char* kind : {"video", "", "images", "Audio"}) {
    ASSERT_EQ(commands.ok("browse_files", {{"args", {{"kind", kind}}}}), nlohmann::ordered_json::array());
  }
  // One audio call plus four others. An ASSERT, because the indexing below needs all five.
  ASSERT_EQ(dialogs.opens.size(), 5u);
  EXPECT_EQ(dialogs.opens[0].filters[0].name, "Audio files");
  EXPECT_EQ(dialogs.opens[0].filters[0].extensions,
            (std::vector<std::string>{"wav", "w64", "aif", "aiff", "aifc", "m4a", "mp3", "flac", "ogg", "oga", "opus",
                                      "aac", "ac3", "eac3", "mka", "caf", "wv"}));
  for (std::size_t i = 1; i < 5; ++i) {
    ASSERT_EQ(dialogs.opens[i].filters.size(), 1u);
    EXPECT_EQ(dialogs.opens[i].filters[0].name, "Video files");
    EXPECT_EQ(dialogs.opens[i].filters[0].extensions,
              (std::vector<std::string>{"mp4", "m4v", "mov", "mkv", "webm", "ts", "m2ts", "mts"}));
    EXPECT_TRUE(dialogs.opens[i].allow_multiple);
    EXPECT_FALSE(dialogs.opens[i].start_folder);
  }
  // Deliberately out of order and in mixed case: the picked paths must come back unsorted and
  // unchanged.
  dialogs.files_answer = {"/b/CLIP.MOV", "/a/clip.mp4"};
  EXPECT_EQ(commands.ok("browse_files", {{"args", {{"kind", "video"}}}}).dump(), R"(["/b/CLIP.MOV","/a/clip.mp4"])");

  testing::TempDir start;
  // The link points at the folder that contains it, so resolving it must give start itself.
  std::filesystem::create_directory_symlink(start.path(), start / "link");
  EXPECT_EQ(commands.ok("select_folder", {{"args", {{"initialDir", (start / "link").string()}}}}), nullptr);
  // A start folder that does not exist is dropped from the request; the dialog still opens.
  EXPECT_EQ(commands.ok("select_folder", {{"args", {{"initialDir", (start / "gone").string()}}}}), nullptr);
  EXPECT_EQ(commands.ok("select_folder", {{"args", {{"initialDir", nullptr}}}}), nullptr);
  dialogs.folder_answer = "/chosen";
  EXPECT_EQ(commands.ok("select_folder", {{"args", json::object()}}), "/chosen");
  ASSERT_EQ(dialogs.folders.size(), 4u);
  // The expected side is made canonical too, since the temporary folder's own path may run through
  // a link.
  EXPECT_EQ(dialogs.folders[0].start_folder, std::filesystem::canonical(start.path()));
  EXPECT_FALSE(dialogs.folders[1].start_folder);
  EXPECT_FALSE(dialogs.folders[2].start_folder);
}

}  // namespace
}  // namespace trackweld
