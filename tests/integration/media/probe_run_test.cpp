// run_ffprobe with fake ffprobe executables: the exact argument list, how failures are reported, the deadline and
// the cancel, and that the program started is the very file that passed the "-version" check, checked again
// whenever it changes.
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "media/probe.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::media {
namespace {

using namespace trackweld::testing;

const char* const minimal_report =
    R"({"streams":[{"codec_type":"video","codec_name":"fake","width":2,"height":2}],"format":{"duration":"3"}})";

class ProbeRunTest : public ::testing::Test {
 protected:
  std::filesystem::path downloaded_ffprobe() {
    std::filesystem::create_directories(home.app_dir() / "runtime");
    return home.app_dir() / "runtime" / (std::string("ffprobe-") + ffmpeg::target_triple());
  }
  SidecarLocation sidecars() { return {sidecar_dir.path(), true}; }
  // An (empty) regular file of that name, which the fakes "probe".
  std::string media_file(const std::string& name) {
    write_file(media / name, "");
    return (media / name).string();
  }

  IsolatedHome home;
  TempDir sidecar_dir;
  TempDir search_dir;
  TempDir media;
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

  const std::string clip = media_file("my clip.mov");
  auto report = run_ffprobe(clip, sidecars());
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ((*report)["format"]["duration"], "3");
  EXPECT_EQ(read_file(args_file),
            "-v\nerror\n-print_format\njson\n-show_format\n-show_streams\n-show_chapters\nfile:" + clip + "\n");

  auto probe = probe_video(clip, sidecars());
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->video_codec, "fake");
  EXPECT_DOUBLE_EQ(probe->duration_sec, 3);
}

TEST_F(ProbeRunTest, SearchPathToolIsUsedWhenNoSidecarLiesBesideTheExecutable) {
  write_fake_tool(search_dir / "ffprobe", "ffprobe version on-path\\n", 0, std::nullopt,
                  "printf '%s' '" + std::string(minimal_report) + "'");
  auto probe = probe_video(media_file("x.mov"), sidecars());
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  EXPECT_EQ(probe->video_codec, "fake");
}

TEST_F(ProbeRunTest, TheToolIsCheckedOncePerFileIdentity) {
  const auto calls = search_dir / "calls.txt";
  const auto tool = downloaded_ffprobe();
  const std::string report = "printf '%s' '" + std::string(minimal_report) + "'";
  write_fake_tool(tool, "ffprobe version downloaded\\n", 0, calls, report);
  auto probe_and_log = [&](const std::string& name) {
    std::filesystem::remove(calls);
    auto probe = probe_video(media_file(name.substr(1)), sidecars());
    return (probe ? std::string() : probe.error().message() + "\n") +
           (std::filesystem::exists(calls) ? read_file(calls) : "");
  };
  const std::string probed =
      "-v error -print_format json -show_format -show_streams -show_chapters file:" + media.path().string() + "/";
  EXPECT_EQ(probe_and_log("/a.mov"), "-version\n" + probed + "a.mov\n");
  EXPECT_EQ(probe_and_log("/b.mov"), probed + "b.mov\n");

  // Replaced by another file (new inode), then rewritten in place, then only its modification time changed:
  // each is a file that was never checked.
  const auto staged = tool.string() + ".new";
  write_fake_tool(staged, "ffprobe version replaced\\n", 0, calls, report);
  std::filesystem::rename(staged, tool);
  EXPECT_EQ(probe_and_log("/c.mov"), "-version\n" + probed + "c.mov\n");
  write_fake_tool(tool, "ffprobe version rewritten, longer\\n", 0, calls, report);
  EXPECT_EQ(probe_and_log("/d.mov"), "-version\n" + probed + "d.mov\n");
  std::filesystem::last_write_time(tool, std::filesystem::last_write_time(tool) - std::chrono::seconds(5));
  EXPECT_EQ(probe_and_log("/e.mov"), "-version\n" + probed + "e.mov\n");
  EXPECT_EQ(probe_and_log("/f.mov"), probed + "f.mov\n");

  // A replacement that fails its check is never started; without a sidecar nothing can probe.
  write_fake_tool(staged, "", 3, calls, report);
  std::filesystem::rename(staged, tool);
  EXPECT_EQ(probe_and_log("/g.mov"), "Sidecar unavailable: no ffprobe found beside the application ('" +
                                         sidecar_dir.path().string() + "') or on the search path\n-version\n");
}

TEST_F(ProbeRunTest, FailuresOfTheRun) {
  const std::string x = media_file("x.mov");
  struct Case {
    const char* name;
    std::string behaviour;  // what the fake does when asked to probe
    std::string message;
    const char* code = "not_media";
  };
  const Case cases[] = {
      {"exit 1, silent", "exit 1", "Probe failed: ffprobe exited with code 1: (no stderr)"},
      {"first stderr line, carriage return dropped, not trimmed",
       "printf '  bad: Invalid data  \\r\\nsecond line\\n' >&2; exit 2",
       "Probe failed: ffprobe exited with code 2:   bad: Invalid data  "},
      {"empty first line", "printf '\\nsecond\\n' >&2; exit 1", "Probe failed: ffprobe exited with code 1: "},
      {"killed by a signal", "kill -9 $$", "Probe failed: ffprobe was stopped by signal 9 (SIGKILL): (no stderr)",
       "unreadable"},
      {"no streams array", "printf '{\"format\":{}}'", "Probe failed: ffprobe output has no 'streams' array"},
      {"no picture", "printf '{\"streams\":[]}'", "Probe failed: no video stream found in file", "no_video_stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt, c.behaviour);
    auto probe = probe_video(x, sidecars());
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error().kind(), ErrorKind::Probe);
    EXPECT_EQ(probe.error().message(), c.message);
    EXPECT_EQ(probe.error().code(), c.code);
  }

  for (const char* output : {"not json", "", "{\"streams\": ["}) {
    SCOPED_TRACE(output);
    write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt,
                    "printf '%s' '" + std::string(output) + "'");
    auto report = run_ffprobe(x, sidecars());
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Probe);
    EXPECT_TRUE(report.error().message().starts_with("Probe failed: ffprobe JSON parse error: "))
        << report.error().message();
    EXPECT_EQ(report.error().code(), "not_media");
  }
}

// What each way of not getting a report says: the path, the tool, the check and the deadline are named for what
// they are, never as a failure to start a program that was never started.
TEST_F(ProbeRunTest, EachFailureSaysWhatHappened) {
  const std::string x = media_file("x.mov");
  const std::string args_file = (search_dir / "args.txt").string();
  const std::string sidecar = (sidecar_dir / "ffprobe").string();
  ScopedEnv short_deadline("TRACKWELD_PROBE_DEADLINE_MS", "300");
  struct Case {
    const char* name;
    std::optional<std::string> version_behaviour;  // the fake's "-version" (none: no ffprobe at all)
    std::string probe_behaviour;
    std::string path;
    ErrorKind kind;
    std::string message;
    const char* code = "no_ffprobe";
  };
  const Case cases[] = {
      {"a path holding a NUL", "printf 'ffprobe version fake\\n'", "exit 0", std::string("/real.mp4\0.txt", 14),
       ErrorKind::Probe,
       "Probe failed: invalid path '/real.mp4\\0.txt': it holds a NUL character, which no file name can",
       "invalid_path"},
      {"a probe past its deadline", "printf 'ffprobe version fake\\n'", "exec /bin/sleep 30", x, ErrorKind::Probe,
       "Probe failed: ffprobe did not finish reading '" + x + "' within 0.3 s and was stopped", "timed_out"},
      {"a probe that closed its output and hangs", "printf 'ffprobe version fake\\n'",
       "exec >/dev/null 2>&1; exec /bin/sleep 30", x, ErrorKind::Probe,
       "Probe failed: ffprobe did not finish reading '" + x + "' within 0.3 s and was stopped", "timed_out"},
      {"a report without end", "printf 'ffprobe version fake\\n'", "exec /usr/bin/yes '{\"streams\": []}'", x,
       ErrorKind::Probe, "Probe failed: ffprobe's report of '" + x + "' is larger than 64 MiB and was not read",
       "too_large"},
      {"a check that exits with a code", "exit 5", "exit 0", x, ErrorKind::ToolUnavailable,
       "Sidecar unavailable: ffprobe -version exited with code 5"},
      {"a check stopped by a signal", "kill -TERM $$", "exit 0", x, ErrorKind::ToolUnavailable,
       "Sidecar unavailable: ffprobe -version was stopped by signal 15 (SIGTERM)"},
      {"no ffprobe anywhere", std::nullopt, "exit 0", x, ErrorKind::ToolUnavailable,
       "Sidecar unavailable: no ffprobe found beside the application ('" + sidecar_dir.path().string() +
           "') or on the search path"},
      {"an ffprobe that cannot be started", "", "exit 0", x, ErrorKind::ToolUnavailable,
       "Sidecar unavailable: ffprobe could not be started: Exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ffmpeg::forget_checked_tools();
    std::filesystem::remove(sidecar_dir / "ffprobe");
    std::filesystem::remove(args_file);
    if (c.version_behaviour && c.version_behaviour->empty()) {
      // Executable, but no program the system can start (no "#!" line, not an ELF file).
      write_file(sidecar_dir / "ffprobe", std::string("\x7f"
                                                      "ELF",
                                                      4));
      std::filesystem::permissions(sidecar_dir / "ffprobe", std::filesystem::perms(0755));
    } else if (c.version_behaviour) {
      write_script(sidecar_dir / "ffprobe", "echo \"$*\" >> '" + args_file + "'\nif [ \"$1\" = \"-version\" ]; then " +
                                                *c.version_behaviour + "; exit 0; fi\n" + c.probe_behaviour);
    }
    auto probe = probe_video(c.path, sidecars());
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(probe.error().kind(), c.kind);
    EXPECT_EQ(probe.error().message(), c.message);
    EXPECT_EQ(probe.error().code(), c.code);
  }
  // The NUL path never reached ffprobe cut short at the NUL (nothing ran at all).
  ffmpeg::forget_checked_tools();
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, search_dir / "args.txt");
  std::filesystem::remove(args_file);
  EXPECT_FALSE(run_ffprobe(std::string("/real.mp4\0.txt", 14), sidecars()).has_value());
  EXPECT_FALSE(std::filesystem::exists(args_file)) << "ffprobe must not run on a shortened path";
}

TEST_F(ProbeRunTest, AProbePastItsDeadlineIsKilled) {
  const auto pid_file = search_dir / "pid";
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt,
                  "echo $$ > '" + pid_file.string() + "'; exec /bin/sleep 30");
  ScopedEnv short_deadline("TRACKWELD_PROBE_DEADLINE_MS", "200");
  for (auto probe :
       {probe_audio(media_file("a.wav"), sidecars()).error(), probe_video(media_file("v.mov"), sidecars()).error()}) {
    EXPECT_TRUE(probe.message().starts_with("Probe failed: ffprobe did not finish reading")) << probe.message();
    const pid_t pid = std::stoi(read_file(pid_file));
    EXPECT_EQ(::kill(pid, 0), -1) << "the stopped ffprobe " << pid << " is still there";
  }
}

TEST_F(ProbeRunTest, ARaisedCancelStopsARunningProbe) {
  write_fake_tool(sidecar_dir / "ffprobe", "ffprobe version fake\\n", 0, std::nullopt, "exec /bin/sleep 30");
  const std::string x = media_file("x.mov");
  CancelSignal stopping;
  ProbeTools tools(sidecars());
  tools.cancel = &stopping;
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopping.raise();
  });
  auto probe = probe_video(x, tools);
  raiser.join();
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().message(), "Probe failed: probing '" + x + "' was stopped: the program is shutting down");
  EXPECT_EQ(probe.error().code(), "stopped");
  // Once raised, nothing more is started.
  auto later = probe_audio(x, tools);
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().message(), "Probe failed: probing '" + x + "' was stopped: the program is shutting down");
}

TEST_F(ProbeRunTest, ToolThatCannotBeStartedAfterItsCheck) {
  ResolvedTool gone{"ffprobe", sidecar_dir / "vanished", "ffprobe version x"};
  auto report = run_ffprobe_with(gone, media_file("x.mov"));
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().kind(), ErrorKind::ToolUnavailable);
  EXPECT_EQ(report.error().message(), "Sidecar unavailable: ffprobe ('" + (sidecar_dir / "vanished").string() +
                                          "') could not be started: No such file or directory");
}

}  // namespace
}  // namespace trackweld::media
