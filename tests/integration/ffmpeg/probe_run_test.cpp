// run_ffprobe with fake ffprobe executables: the exact argument list, how failures are reported, and that
// the program started is the very file that passed the "-version" check, checked again whenever it changes.
#include <gtest/gtest.h>

#include "ffmpeg/probe.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::ffmpeg {
namespace {

using namespace trackweld::testing;

// The report holds no single quote, so the tests can embed it in a single-quoted shell string. Its
// duration is the text "3", which probe_video turns into the number 3.
const char* const minimal_report =
    R"({"streams":[{"codec_type":"video","codec_name":"fake","width":2,"height":2}],"format":{"duration":"3"}})";

// PATH names just the empty search_dir, so an ffprobe installed on the machine cannot be picked
// up. Each test decides where a fake lies: the runtime folder, sidecar_dir or search_dir.
class ProbeRunTest : public ::testing::Test {
 protected:
  // Creates the runtime folder but not the tool. The caller writes the fake to the returned path.
  std::filesystem::path downloaded_ffprobe() {
    std::filesystem::create_directories(home.app_dir() / "runtime");
    return home.app_dir() / "runtime" / (std::string("ffprobe-") + target_triple());
  }
  // With true, the lookup goes on to the search path when sidecar_dir holds no tool.
  SidecarLocation sidecars() { return {sidecar_dir.path(), true}; }

  IsolatedHome home;
  TempDir sidecar_dir;
  TempDir search_dir;
  // Must stay declared after search_dir, because its initialiser reads that folder's path.
  ScopedEnv path{"PATH", search_dir.path().string()};
};

TEST_F(ProbeRunTest, StartsTheCheckedFileWithTheExactArguments) {
  const auto args_file = search_dir / "args.txt";
  // One argument per line, so spaces inside the path stay visible.
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt,
                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args_file.string() +
                      "'; done\n"
                      "printf '%s' '" +
                      std::string(minimal_report) + "'");
  // Another ffprobe on the search path must not be the one that runs.
  write_fake_tool(search_dir / "ffprobe", "ffprobe version other\\n", 0, std::nullopt, "exit 7");

  auto report = run_ffprobe("/media/my clip.mov", sidecars());
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ((*report)["format"]["duration"], "3");
  // Read before the second probe below, which appends to the same file. The path arrives as one
  // argument with its space intact and a "file:" prefix.
  EXPECT_EQ(read_file(args_file),
            "-v\nerror\n-print_format\njson\n-show_format\n-show_streams\n-show_chapters\nfile:/media/my clip.mov\n");

  // Same fake, now through the parsing layer: the text duration "3" must come out as the number 3.
  auto probe = probe_video("/media/my clip.mov", sidecars());
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->video_codec, "fake");
  EXPECT_DOUBLE_EQ(probe->duration_sec, 3);
}

TEST_F(ProbeRunTest, SearchPathToolIsUsedWhenNoSidecarLiesBesideTheExecutable) {
  // sidecar_dir stays empty here, so the lookup has to go on to the search path.
  write_fake_tool(search_dir / "ffprobe", "ffprobe version on-path\\n", 0, std::nullopt,
                  "printf '%s' '" + std::string(minimal_report) + "'");
  auto probe = probe_video("/x.mov", sidecars());
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  EXPECT_EQ(probe->video_codec, "fake");
}

TEST_F(ProbeRunTest, TheToolIsCheckedOncePerFileIdentity) {
  // The fake logs one line of arguments per start, which shows both how often it ran and whether
  // for a check or a probe.
  const auto calls = search_dir / "calls.txt";
  const auto tool = downloaded_ffprobe();
  const std::string report = "printf '%s' '" + std::string(minimal_report) + "'";
  write_fake_tool(tool, "ffprobe version downloaded\\n", 0, calls, report);
  // Clears the log first, so the result covers this probe alone. An error message, if there is
  // one, comes before the logged lines: a successful first probe gives "-version" and then the
  // probe line, a repeated one just the probe line.
  auto probe_and_log = [&](const std::string& path) {
    std::filesystem::remove(calls);
    auto probe = probe_video(path, sidecars());
    return (probe ? std::string() : probe.error().message() + "\n") +
           (std::filesystem::exists(calls) ? read_file(calls) : "");
  };
  const std::string probed = "-v error -print_format json -show_format -show_streams -show_chapters file:/";
  EXPECT_EQ(probe_and_log("/a.mov"), "-version\n" + probed + "a.mov\n");
  // The file is unchanged since the check for a.mov, so the probe starts without another
  // "-version".
  EXPECT_EQ(probe_and_log("/b.mov"), probed + "b.mov\n");

  // Replaced by another file (new inode), then rewritten in place, then only its modification time changed:
  // each is a file that was never checked.
  const auto staged = tool.string() + ".new";
  // Written beside the tool and then renamed over it, so the path stays the same while the file
  // behind it is a different one.
  write_fake_tool(staged, "ffprobe version replaced\\n", 0, calls, report);
  std::filesystem::rename(staged, tool);
  EXPECT_EQ(probe_and_log("/c.mov"), "-version\n" + probed + "c.mov\n");
  // The longer version text also changes the size, so the modification time is not the sole
  // difference from the previous file.
  write_fake_tool(tool, "ffprobe version rewritten, longer\\n", 0, calls, report);
  EXPECT_EQ(probe_and_log("/d.mov"), "-version\n" + probed + "d.mov\n");
  // Content and size stay as they were and the time moves backwards, so a test for "newer than
  // before" would miss this change.
  std::filesystem::last_write_time(tool, std::filesystem::last_write_time(tool) - std::chrono::seconds(5));
  EXPECT_EQ(probe_and_log("/e.mov"), "-version\n" + probed + "e.mov\n");
  // The check made for e.mov is remembered in turn; a changed file costs one extra check, not one
  // per probe.
  EXPECT_EQ(probe_and_log("/f.mov"), probed + "f.mov\n");

  // A replacement that fails its check is never started; without a sidecar nothing can probe.
  write_fake_tool(staged, "", 3, calls, report);
  std::filesystem::rename(staged, tool);
  // The log ends after "-version": the broken copy was checked but never asked to probe. The
  // message comes from the next candidate, which exists neither in sidecar_dir nor in search_dir.
  EXPECT_EQ(probe_and_log("/g.mov"),
            "Sidecar unavailable: spawn('ffprobe') failed: No such file or directory\n-version\n");
}

TEST_F(ProbeRunTest, FailuresOfTheRun) {
  // In these cases the fake passes its "-version" check and goes wrong afterwards, so the errors
  // are of kind Probe and not ToolUnavailable.
  struct Case {
    const char* name;
    std::string behaviour;  // what the fake does when asked to probe
    std::string message;
  };
  // Some(n) shows an exit code, None a process ended by a signal, which has no code. An empty
  // first line gives an empty reason, while "(no stderr)" stands for no output at all. The last
  // case prints valid JSON, so it fails on the missing array alone.
  const Case cases[] = {
      {"exit 1, silent", "exit 1", "Probe failed: ffprobe exited Some(1): (no stderr)"},
      {"first stderr line, carriage return dropped, not trimmed",
       "printf '  bad: Invalid data  \\r\\nsecond line\\n' >&2; exit 2",
       "Probe failed: ffprobe exited Some(2):   bad: Invalid data  "},
      {"empty first line", "printf '\\nsecond\\n' >&2; exit 1", "Probe failed: ffprobe exited Some(1): "},
      {"killed by a signal", "kill -9 $$", "Probe failed: ffprobe exited None: (no stderr)"},
      {"no streams array", "printf '{\"format\":{}}'", "Probe failed: ffprobe output has no 'streams' array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt, c.behaviour);
    auto probe = probe_video("/x.mov", sidecars());
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error().kind(), ErrorKind::Probe);
    EXPECT_EQ(probe.error().message(), c.message);
  }

  // Plain text, no output and JSON cut off in the middle must all end as a parse error, not as an
  // empty report.
  for (const char* output : {"not json", "", "{\"streams\": ["}) {
    SCOPED_TRACE(output);
    write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt,
                    "printf '%s' '" + std::string(output) + "'");
    auto report = run_ffprobe("/x.mov", sidecars());
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Probe);
    // Just the start is compared, because the rest is the JSON parser's own wording.
    EXPECT_TRUE(report.error().message().starts_with("Probe failed: ffprobe JSON parse error: "))
        << report.error().message();
  }
}

TEST_F(ProbeRunTest, NoUsableFfprobeIsASidecarError) {
  // No runtime copy, no sidecar and an empty search path: the error names the bare program, as the
  // last candidate tried.
  auto missing = probe_audio("/x.wav", sidecars());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::ToolUnavailable);
  EXPECT_EQ(missing.error().message(), "Sidecar unavailable: spawn('ffprobe') failed: No such file or directory");

  // The sidecar now exists but exits with 5 on "-version", so the message carries that code
  // instead of a missing file.
  write_fake_tool(sidecar_dir / "ffprobe", "", 5);
  auto broken = probe_audio("/x.wav", sidecars());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "Sidecar unavailable: ffprobe -version exited with Some(5)");
}

TEST_F(ProbeRunTest, PathWithANulByteIsNeverCutShort) {
  const auto args_file = search_dir / "args.txt";
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt,
                  "printf '%s\\n' \"$@\" >> '" + args_file.string() + "'");
  // The explicit length carries the NUL at index 9 into the string; built from the bare literal it
  // would end at "/real.mp4".
  auto report = run_ffprobe(std::string("/real.mp4\0.txt", 13), sidecars());
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().message(), "Sidecar unavailable: ffprobe spawn error: Invalid argument");
  // The fake writes this file when it is asked to probe, so its absence shows that no probe was
  // started.
  EXPECT_FALSE(std::filesystem::exists(args_file)) << "ffprobe must not run on a shortened path";
}

TEST_F(ProbeRunTest, ToolThatCannotBeStartedAfterItsCheck) {
  // Built by hand, this skips lookup and check, as if the file had vanished between the check and
  // the start. The message therefore reads "spawn error" and not "spawn('ffprobe') failed".
  ResolvedTool gone{"ffprobe", sidecar_dir / "vanished", "ffprobe version x"};
  auto report = run_ffprobe_with(gone, "/x.mov");
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().kind(), ErrorKind::ToolUnavailable);
  EXPECT_EQ(report.error().message(), "Sidecar unavailable: ffprobe spawn error: No such file or directory");
}

}  // namespace
}  // namespace trackweld::ffmpeg
