// inspect_outputs through the command table, on real folders with links: what the page learns of a plan's outputs
// before a run (which would replace a file, which two are one file).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/command_harness.hpp"

namespace trackweld {
namespace {

using nlohmann::json;
using testing::write_file;

std::string id_of(const std::filesystem::path& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

TEST(InspectOutputs, ResolvesFolderLinksAndTellsFilesByIdentity) {
  testing::TempDir tree;
  testing::CommandHarness commands;
  const auto w = std::filesystem::canonical(tree.path()) / "w";
  write_file(w / "out.mp4", "12345");
  std::filesystem::create_directory_symlink(w, w / "dirlink");
  std::filesystem::create_hard_link(w / "out.mp4", w / "hard.mp4");
  std::filesystem::create_symlink(w / "out.mp4", w / "filelink.mp4");
  std::filesystem::create_directories(w / "sub");
  const std::string out_id = id_of(w / "out.mp4");

  struct Case {
    const char* name;
    std::string path;
    bool exists;
    std::string real_path;
    json file_id;
  };
  const std::vector<Case> cases = {
      {"a plain file", (w / "out.mp4").string(), true, (w / "out.mp4").string(), out_id},
      {"through a link to its folder", (w / "dirlink" / "out.mp4").string(), true, (w / "out.mp4").string(), out_id},
      {"a hard link: its own path, the same file", (w / "hard.mp4").string(), true, (w / "hard.mp4").string(), out_id},
      {"a link to the file", (w / "filelink.mp4").string(), true, (w / "out.mp4").string(), out_id},
      {"dots are removed", (w / "sub" / ".." / "dirlink" / "." / "out.mp4").string(), true, (w / "out.mp4").string(),
       out_id},
      {"nothing there yet", (w / "dirlink" / "new.mkv").string(), false, (w / "new.mkv").string(), nullptr},
      {"a folder that does not exist yet", (w / "dirlink" / "later" / "x" / ".." / "new.mp4").string(), false,
       (w / "later" / "new.mp4").string(), nullptr},
  };
  json paths = json::array();
  for (const auto& c : cases) paths.push_back(c.path);
  auto result = commands.ok("inspect_outputs", {{"paths", paths}});
  const auto& outputs = result.at("outputs");
  ASSERT_EQ(outputs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(outputs[i].at("path"), cases[i].path);
    EXPECT_EQ(outputs[i].at("exists"), cases[i].exists);
    EXPECT_EQ(outputs[i].at("realPath"), cases[i].real_path);
    EXPECT_EQ(outputs[i].at("fileId").dump(), cases[i].file_id.dump());
  }
  EXPECT_EQ(commands.ok("inspect_outputs", {{"paths", json::array()}}).dump(), R"({"outputs":[]})");
}

TEST(InspectOutputs, RefusesRelativePathsNulBytesAndTooManyPaths) {
  testing::TempDir tree;
  testing::CommandHarness commands;
  const std::string good = (tree / "a.mp4").string();
  struct Case {
    const char* name;
    json paths;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"relative", {good, "out/a.mp4"}, "\"out/a.mp4\""},
      {"empty", {""}, "absolute"},
      {"NUL byte", {good, std::string("/tmp/a\0b.mp4", 12)}, "path 1 contains a NUL byte"},
      {"one more than allowed", json(std::vector<std::string>(100'001, good)),
       "at most 100000 paths at once, got 100001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = commands.error("inspect_outputs", {{"paths", c.paths}});
    EXPECT_EQ(error.kind(), ErrorKind::Other);
    EXPECT_NE(error.message().find(c.message_part), std::string::npos) << error.message();
  }
  // The limit itself is allowed.
  auto result = commands.ok("inspect_outputs", {{"paths", std::vector<std::string>(100'000, good)}});
  EXPECT_EQ(result.at("outputs").size(), 100'000u);
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(commands.call("inspect_outputs", {{"paths", "a"}})));
}

}  // namespace
}  // namespace trackweld
