// The real trackweld executable finding its tools: Debian's ffmpeg on the search path, sidecars placed
// beside a copy of the executable, and nothing at all.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include <nlohmann/json.hpp>

#include "os/process.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld {
namespace {

using namespace trackweld::testing;

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
  std::vector<std::string> env_args = env;
  env_args.push_back(program.string());
  env_args.insert(env_args.end(), args.begin(), args.end());
  auto result = os::run_and_capture("/usr/bin/env", env_args, std::chrono::minutes(5));
  ProgramRun run;
  if (auto* captured = std::get_if<os::CapturedRun>(&result)) {
    if (auto* code = std::get_if<os::ExitedWithCode>(&captured->status)) run.exit_code = code->code;
    run.stdout_text = captured->stdout_text;
    run.stderr_text = captured->stderr_text;
  }
  return run;
}

TEST(InvokeTools, DebianFfmpegOnTheSearchPathWorksOutOfTheBox) {
  IsolatedHome home;
  TempDir media;
  make_video(media / "clip.mp4");
  auto status = run_trackweld({"invoke", "get_ffmpeg_status"}, {"PATH=/usr/bin"});
  ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
  auto json = nlohmann::json::parse(status.stdout_text);
  EXPECT_EQ(json["available"], true);
  EXPECT_EQ(json["path"], "/usr/bin/ffmpeg");
  EXPECT_TRUE(json["version"].get<std::string>().starts_with("ffmpeg version ")) << json.dump();

  auto probe =
      run_trackweld({"invoke", "probe_video", R"({"args":{"path":")" + (media / "clip.mp4").string() + R"("}})"},
                    {"PATH=/usr/bin"});
  ASSERT_EQ(probe.exit_code, 0) << probe.stdout_text << probe.stderr_text;
  EXPECT_EQ(nlohmann::json::parse(probe.stdout_text)["width"], 160);
}

TEST(InvokeTools, NoToolAnywhere) {
  IsolatedHome home;
  TempDir empty;
  const std::string path_env = "PATH=" + empty.path().string();
  auto status = run_trackweld({"invoke", "get_ffmpeg_status"}, {path_env});
  ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
  const std::string folder = std::filesystem::path(TRACKWELD_EXECUTABLE).parent_path().string();
  EXPECT_EQ(status.stdout_text, R"({"available":false,"error":"Sidecar unavailable: no ffmpeg found beside the )"
                                R"(application (')" +
                                    folder + R"(') or on the search path"})" + "\n");
  EXPECT_NE(status.stderr_text.find(
                "WARN trackweld_lib::ffmpeg::sidecar \u2014 ffmpeg unavailable: Sidecar unavailable: "),
            std::string::npos)
      << status.stderr_text;

  write_file(empty / "x.wav", "");
  auto probe = run_trackweld({"invoke", "probe_audio", R"({"args":{"path":")" + (empty / "x.wav").string() + R"("}})"},
                             {path_env});
  EXPECT_EQ(probe.exit_code, 1);
  EXPECT_EQ(probe.stdout_text, R"({"kind":"Sidecar","message":"Sidecar unavailable: no ffprobe found beside the )"
                               R"(application (')" +
                                   folder + R"(') or on the search path","code":"no_ffprobe"})" + "\n");

  auto pick = run_trackweld({"invoke", "pick_custom_ffmpeg_path"}, {path_env});
  EXPECT_EQ(pick.exit_code, 1);
  EXPECT_EQ(nlohmann::json::parse(pick.stdout_text)["kind"], "Shell") << pick.stdout_text;
}

TEST(InvokeTools, SidecarsBesideTheExecutableAreTheFilesThatRun) {
  IsolatedHome home;
  TempDir app;
  std::filesystem::copy_file(TRACKWELD_EXECUTABLE, app / "trackweld");
  std::filesystem::permissions(app / "trackweld", std::filesystem::perms(0755));
  write_fake_tool(app / "ffmpeg", "ffmpeg version beside\\r\\n");
  write_fake_tool(app / "ffprobe", "ffprobe version beside\\n", 0, std::nullopt,
                  R"(printf '%s' '{"streams":[{"codec_type":"video","codec_name":"beside"}]}')");
  // Debian's real tools stay on the search path: they must not be the ones started.
  const std::vector<std::string> env = {"PATH=/usr/bin"};

  auto status = run_program(app / "trackweld", {"invoke", "get_ffmpeg_status"}, env);
  ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
  EXPECT_EQ(status.stdout_text, R"({"available":true,"version":"ffmpeg version beside","path":"ffmpeg"})"
                                "\n");

  write_file(app / "any.mov", "");
  auto probe =
      run_program(app / "trackweld",
                  {"invoke", "probe_video", R"({"args":{"path":")" + (app / "any.mov").string() + R"("}})"}, env);
  ASSERT_EQ(probe.exit_code, 0) << probe.stdout_text << probe.stderr_text;
  EXPECT_EQ(nlohmann::json::parse(probe.stdout_text)["videoCodec"], "beside");
}

// A named pipe and a device (behind a link named like a video) are refused by name before ffprobe starts, so
// `invoke` ends at once with exit 1 instead of waiting on the pipe forever.
TEST(InvokeTools, APipeOrADeviceIsRefusedAtOnce) {
  IsolatedHome home;
  TempDir media;
  const auto fifo = media / "f.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", media / "x.mp4");
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {fifo, "a named pipe (FIFO)"},
      {media / "x.mp4", "a symbolic link to a character device ('/dev/zero')"},
  };
  for (const auto& [path, what] : cases) {
    SCOPED_TRACE(path.string());
    auto probe = run_trackweld({"invoke", "probe_video", nlohmann::json{{"args", {{"path", path.string()}}}}.dump()},
                               {"PATH=/usr/bin"});
    EXPECT_EQ(probe.exit_code, 1);
    EXPECT_EQ(nlohmann::json::parse(probe.stdout_text)["message"],
              "Probe failed: '" + path.string() + "' is not a file that can be probed: it is " + what);
  }
}

// SIGTERM stops a probe that hangs in ffprobe: `invoke` ends at once with 128 + 15, its ffprobe with it.
TEST(InvokeTools, SigtermStopsAHangingProbe) {
  IsolatedHome home;
  TempDir tools;
  const auto pid_file = tools / "pid";
  write_fake_tool(tools / "ffprobe", "ffprobe version stuck\\n", 0, std::nullopt,
                  "echo $$ > '" + pid_file.string() + "'; exec /bin/sleep 1000");
  write_file(tools / "clip.mp4", "");
  auto spawned = os::ChildProcess::spawn(
      {TRACKWELD_EXECUTABLE,
       {"invoke", "probe_video", nlohmann::json{{"args", {{"path", (tools / "clip.mp4").string()}}}}.dump()},
       os::OutputMode::Discard,
       os::OutputMode::Discard,
       {"PATH=" + tools.path().string()}});
  ASSERT_TRUE(std::holds_alternative<os::ChildProcess>(spawned));
  auto& invoke = std::get<os::ChildProcess>(spawned);
  for (int i = 0; i < 200 && !std::filesystem::exists(pid_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(std::filesystem::exists(pid_file)) << "the probe never started";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(invoke.pid(), SIGTERM);
  // Bounded: a run that is still there after 5 s is a failure (and is killed by its ChildProcess).
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    siginfo_t info{};
    ended = ::waitid(P_PID, static_cast<id_t>(invoke.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == invoke.pid();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ended) << "invoke did not end within 5 s of SIGTERM";
  EXPECT_EQ(os::exit_code_text(invoke.wait()), "Some(143)");
  const pid_t ffprobe = std::stoi(read_file(pid_file));
  EXPECT_TRUE(::kill(ffprobe, 0) == -1 && errno == ESRCH) << "ffprobe " << ffprobe << " outlived invoke";
}

}  // namespace
}  // namespace trackweld
