// Finding and checking ffmpeg/ffprobe with small fake executables in temporary folders.
#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "ffmpeg/tools.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::ffmpeg {
namespace {

using trackweld::testing::count_lines;
using trackweld::testing::IsolatedHome;
using trackweld::testing::LogCapture;
using trackweld::testing::ScopedEnv;
using trackweld::testing::TempDir;
using trackweld::testing::write_fake_tool;

// An isolated home (so the runtime folder is ours), an empty sidecar folder and an empty search path.
class ToolsTest : public ::testing::Test {
 protected:
  std::filesystem::path runtime() { return home.app_dir() / "runtime"; }
  std::filesystem::path downloaded_ffmpeg() { return runtime() / (std::string("ffmpeg-") + target_triple()); }
  std::filesystem::path downloaded_ffprobe() { return runtime() / (std::string("ffprobe-") + target_triple()); }
  SidecarLocation sidecars(bool use_search_path = true) { return {sidecar_dir.path(), use_search_path}; }

  IsolatedHome home;
  TempDir sidecar_dir;
  TempDir search_dir;
  ScopedEnv path{"PATH", search_dir.path().string()};
};

TEST_F(ToolsTest, CheckProgramVersionReadsTheFirstLine) {
  struct Case {
    const char* name;
    std::string stdout_text;
    std::string version;
  };
  const Case cases[] = {
      {"first line only", "ffmpeg version 9.9 fake\\nconfiguration: x\\n", "ffmpeg version 9.9 fake"},
      {"trimmed with trailing carriage return", "  ffmpeg version 1.0 \\r\\nsecond\\n", "ffmpeg version 1.0"},
      {"no line at all", "", "unknown"},
      {"no final newline", "ffmpeg version 2", "ffmpeg version 2"},
      {"invalid UTF-8 replaced", "ffmpeg \\0377\\0376 x\\n", "ffmpeg \xEF\xBF\xBD\xEF\xBF\xBD x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_fake_tool(sidecar_dir / "tool", c.stdout_text);
    auto version = check_program_version(sidecar_dir / "tool");
    ASSERT_TRUE(version.has_value()) << version.error().message();
    EXPECT_EQ(*version, c.version);
  }
}

TEST_F(ToolsTest, CheckProgramVersionFailures) {
  const auto tool = sidecar_dir / "tool";
  const std::string shown = "'" + tool.string() + "'";
  struct Case {
    const char* name;
    std::string script;  // empty: no file at all
    std::string message;
  };
  const Case cases[] = {
      {"exit code 1", "exit 1", "Sidecar unavailable: " + shown + " -version exited with code 1"},
      {"killed by a signal", "kill -9 $$",
       "Sidecar unavailable: " + shown + " -version was stopped by signal 9 (SIGKILL)"},
      {"missing file", "", "Sidecar unavailable: " + shown + " could not be started: No such file or directory"},
      {"no answer", "exec /bin/sleep 30",
       "Sidecar unavailable: " + shown + " did not answer -version within 0.25 s and was stopped"},
      {"no answer after closing its output", "exec >/dev/null 2>&1; exec /bin/sleep 30",
       "Sidecar unavailable: " + shown + " did not answer -version within 0.25 s and was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(tool);
    if (!c.script.empty()) trackweld::testing::write_script(tool, c.script);
    auto version = check_program_version(tool, nullptr, std::chrono::milliseconds(250));
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().kind(), ErrorKind::ToolUnavailable);
    EXPECT_EQ(version.error().message(), c.message);
  }
}

TEST_F(ToolsTest, DownloadedToolsAreNamedWithTheTargetAndTheRuntimeFolderIsCreated) {
  ASSERT_FALSE(std::filesystem::exists(runtime()));
  auto dir = runtime_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, runtime());
  EXPECT_TRUE(std::filesystem::is_directory(runtime()));
  EXPECT_EQ(downloaded_ffmpeg_path(*dir).filename(), std::string("ffmpeg-") + TRACKWELD_TARGET_TRIPLE);
  EXPECT_EQ(downloaded_ffprobe_path(*dir).filename(), std::string("ffprobe-") + TRACKWELD_TARGET_TRIPLE);
#if defined(__x86_64__)
  EXPECT_STREQ(target_triple(), "x86_64-unknown-linux-gnu");
#endif
}

TEST_F(ToolsTest, FfmpegCandidatesInOrder) {
  const auto custom = search_dir / "custom-ffmpeg";
  std::filesystem::create_directories(runtime());
  write_fake_tool(custom, "ffmpeg version custom\\n");
  write_fake_tool(downloaded_ffmpeg(), "ffmpeg version downloaded\\n");
  write_fake_tool(sidecar_dir / "ffmpeg", "ffmpeg version sidecar\\n");

  auto tool = resolve_ffmpeg(custom.string(), sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->program, custom.string());
  EXPECT_EQ(tool->executable, custom);
  EXPECT_EQ(tool->version, "ffmpeg version custom");

  std::filesystem::remove(custom);  // a custom pick that has disappeared is skipped
  tool = resolve_ffmpeg(custom.string(), sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->program, downloaded_ffmpeg().string());
  EXPECT_EQ(tool->version, "ffmpeg version downloaded");

  write_fake_tool(downloaded_ffmpeg(), "ffmpeg version downloaded\\n", 1);  // broken: silently skipped
  tool = resolve_ffmpeg(std::nullopt, sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->program, "ffmpeg") << "the sidecar beside the executable is shown by its bare name";
  EXPECT_EQ(tool->executable, sidecar_dir / "ffmpeg");
  EXPECT_EQ(tool->version, "ffmpeg version sidecar");
}

TEST_F(ToolsTest, DownloadedToolWithSilentVersionIsAvailable) {
  std::filesystem::create_directories(runtime());
  write_fake_tool(downloaded_ffmpeg(), "");
  AppState state;
  FfmpegStatus status = refresh_ffmpeg_status(state, sidecars());
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.version, "unknown");
  EXPECT_EQ(status.to_json().dump(),
            R"({"available":true,"version":"unknown","path":")" + downloaded_ffmpeg().string() + R"("})");
}

TEST_F(ToolsTest, SidecarErrors) {
  struct Case {
    const char* name;
    std::optional<int> sidecar_exit;  // none: no sidecar file
    bool use_search_path;
    std::string message;
  };
  const Case cases[] = {
      {"no sidecar, nothing on the search path", std::nullopt, true,
       "Sidecar unavailable: no ffmpeg found beside the application ('" + sidecar_dir.path().string() +
           "') or on the search path"},
      {"no sidecar, search path not used", std::nullopt, false,
       "Sidecar unavailable: no ffmpeg found beside the application ('" + sidecar_dir.path().string() + "')"},
      {"sidecar fails its check", 3, true, "Sidecar unavailable: ffmpeg -version exited with code 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(sidecar_dir / "ffmpeg");
    if (c.sidecar_exit) write_fake_tool(sidecar_dir / "ffmpeg", "ffmpeg version x\\n", *c.sidecar_exit);
    auto tool = resolve_ffmpeg(std::nullopt, sidecars(c.use_search_path));
    ASSERT_FALSE(tool.has_value());
    EXPECT_EQ(tool.error().message(), c.message);
  }
  auto unknown_folder = check_sidecar_version("ffprobe", SidecarLocation{std::nullopt, true});
  ASSERT_FALSE(unknown_folder.has_value());
  EXPECT_EQ(unknown_folder.error().message(),
            "Sidecar unavailable: no ffprobe can be looked for: the application's folder is unknown");
}

TEST_F(ToolsTest, WithoutASidecarTheFirstToolOnTheSearchPathIsUsedAndShownByPath) {
  TempDir later_dir;
  write_fake_tool(search_dir / "ffprobe", "ffprobe version first\\n");
  write_fake_tool(later_dir / "ffprobe", "ffprobe version second\\n");
  ScopedEnv two_folders("PATH", search_dir.path().string() + ":" + later_dir.path().string());
  auto tool = resolve_ffprobe(sidecars());
  ASSERT_TRUE(tool.has_value()) << tool.error().message();
  EXPECT_EQ(tool->program, (search_dir / "ffprobe").string());
  EXPECT_EQ(tool->executable, search_dir / "ffprobe");
  EXPECT_EQ(tool->version, "ffprobe version first");

  // The sidecar beside the executable wins over the search path.
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version beside\\n");
  tool = resolve_ffprobe(sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->program, "ffprobe");
  EXPECT_EQ(tool->executable, sidecar_dir / "ffprobe");
}

TEST_F(ToolsTest, FfprobeIgnoresBrokenDownloadedCopy) {
  std::filesystem::create_directories(runtime());
  write_fake_tool(downloaded_ffprobe(), "", 1);
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version sidecar\\n");
  auto tool = resolve_ffprobe(sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->program, "ffprobe");

  write_fake_tool(downloaded_ffprobe(), "ffprobe version downloaded\\n");
  tool = resolve_ffprobe(sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->program, downloaded_ffprobe().string());
}

// The ffprobe beside a picked ffmpeg goes with it, before the downloaded copy, the sidecar and the search path;
// only while the pick itself is the ffmpeg in use.
TEST_F(ToolsTest, FfprobeBesideTheChosenFfmpegComesFirst) {
  TempDir picked_dir;
  const auto custom = picked_dir / "ffmpeg-7.1";
  write_fake_tool(custom, "ffmpeg version custom\\n");
  write_fake_tool(picked_dir / "ffprobe-7.1", "ffprobe version named like the pick\\n");
  write_fake_tool(picked_dir / "ffprobe", "ffprobe version plain beside\\n");
  std::filesystem::create_directories(runtime());
  write_fake_tool(downloaded_ffprobe(), "ffprobe version downloaded\\n");
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version sidecar\\n");

  auto tool = resolve_ffprobe(custom.string(), sidecars());
  ASSERT_TRUE(tool.has_value()) << tool.error().message();
  EXPECT_EQ(tool->executable, picked_dir / "ffprobe-7.1");
  EXPECT_EQ(tool->program, (picked_dir / "ffprobe-7.1").string());

  write_fake_tool(picked_dir / "ffprobe-7.1", "", 1);  // broken: the next one beside it
  tool = resolve_ffprobe(custom.string(), sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->executable, picked_dir / "ffprobe");

  // A pick that is a link: beside the link first, then beside the file it leads to.
  TempDir link_dir;
  std::filesystem::create_symlink(custom, link_dir / "ffmpeg");
  EXPECT_EQ(ffprobe_candidates_beside(link_dir / "ffmpeg"),
            (std::vector<std::filesystem::path>{link_dir / "ffprobe", picked_dir / "ffprobe-7.1",
                                                picked_dir / "ffprobe"}));

  // A pick that fails its own check is not the ffmpeg in use: neither is what lies beside it.
  write_fake_tool(custom, "ffmpeg version custom\\n", 1);
  tool = resolve_ffprobe(custom.string(), sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->executable, downloaded_ffprobe());
  // Nothing beside a working pick: the usual candidates.
  write_fake_tool(custom, "ffmpeg version custom\\n");
  std::filesystem::remove(picked_dir / "ffprobe-7.1");
  std::filesystem::remove(picked_dir / "ffprobe");
  tool = resolve_ffprobe(custom.string(), sidecars());
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->executable, downloaded_ffprobe());
}

TEST_F(ToolsTest, RefreshLogsTheOutcome) {
  AppState state;
  {
    LogCapture log;
    FfmpegStatus status = refresh_ffmpeg_status(state, sidecars());
    EXPECT_FALSE(status.available);
    const std::string error = "Sidecar unavailable: no ffmpeg found beside the application ('" +
                              sidecar_dir.path().string() + "') or on the search path";
    EXPECT_EQ(status.to_json().dump(), R"({"available":false,"error":")" + error + R"("})");
    EXPECT_EQ(log.text(),
              "[1970-01-01T00:00:00Z] WARN trackweld_lib::ffmpeg::sidecar \u2014 ffmpeg unavailable: " + error + "\n");
  }
  {
    write_fake_tool(sidecar_dir / "ffmpeg", "ffmpeg version 7.1\\n");
    LogCapture log;
    FfmpegStatus status = refresh_ffmpeg_status(state, sidecars());
    EXPECT_EQ(status.to_json().dump(), R"({"available":true,"version":"ffmpeg version 7.1","path":"ffmpeg"})");
    EXPECT_EQ(
        log.text(),
        "[1970-01-01T00:00:00Z] INFO trackweld_lib::ffmpeg::sidecar \u2014 ffmpeg OK: ffmpeg (ffmpeg version 7.1)\n");
  }
}

TEST(Utf8Lossy, ReplacesEachInvalidSequenceOnce) {
  EXPECT_EQ(utf8::lossy("plain"), "plain");
  EXPECT_EQ(utf8::lossy("\xD0\x96\xE2\x82\xAC\xF0\x9F\x8E\xAC"), "\xD0\x96\xE2\x82\xAC\xF0\x9F\x8E\xAC");
  EXPECT_EQ(utf8::lossy("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8::lossy("\xE2\x82"), "\xEF\xBF\xBD");            // truncated sequence: one replacement
  EXPECT_EQ(utf8::lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong form
  EXPECT_EQ(utf8::lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace trackweld::ffmpeg
