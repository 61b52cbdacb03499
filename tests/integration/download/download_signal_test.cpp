// Ending TrackWeld while it downloads: the transfer stops and its partial archive goes.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "integration/download/download_support.hpp"
#include "os/process.hpp"

namespace trackweld {
namespace {

using namespace trackweld::testing;

// Reads the child's standard error until `needle` shows up or the stream ends; false on a time-out.
bool read_until(int fd, const std::string& needle, std::string& seen) {
  char buffer[4096];
  // The search covers everything read so far, so a needle split between two reads is still found.
  // The caller's text keeps growing and can be printed or searched later.
  while (seen.find(needle) == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    // The minute applies to each wait, not to the whole call.
    if (::poll(&ready, 1, 60'000) <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // The end of the stream gives 0 and returns false too, which the draining call in the test
    // runs into.
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(DownloadSignal, TerminatingTheProcessMidTransferDeletesThePartialArchive) {
  const auto& certificates = DownloadCertificates::get();
  IsolatedHome home;
  TempDir work;
  HttpsTestServer server(certificates.trusted);
  const std::string archive = make_zip(work / "tools.zip", {{"ffmpeg", fake_tool_script("ffmpeg version 8.1-test")},
                                                            {"ffprobe", fake_tool_script("ffprobe version 8.1-test")},
                                                            {"payload.bin", noise(4 * 1024 * 1024, 9)}});
  // Four MiB of incompressible payload sent with pauses keeps the transfer running while the
  // signal is delivered.
  server.add_route("/slow.zip", TestRoute::throttled(archive, std::chrono::milliseconds(40)));

  os::SpawnOptions options;
  options.program = "/usr/bin/env";
  // env replaces itself with the program, so the child's process id is TrackWeld's own and the
  // signal reaches it directly.
  options.args = download_env(settings_for(server.url("/slow.zip"), archive), certificates.trusted.ca_cert);
  for (const char* arg : {TRACKWELD_EXECUTABLE, "invoke", "start_ffmpeg_download", "--events"})
    options.args.push_back(arg);
  options.stdout_mode = os::OutputMode::Discard;
  auto spawned = os::ChildProcess::spawn(options);
  ASSERT_TRUE(std::holds_alternative<os::ChildProcess>(spawned));
  auto& child = std::get<os::ChildProcess>(spawned);

  std::string seen;
  // Waiting for this event makes sure the partial archive exists before it is looked for.
  ASSERT_TRUE(read_until(child.stderr_fd(), "\"phase\":\"downloading\"", seen)) << seen;
  const auto partial = home.app_dir() / "runtime" / ".tmp" / "sidecars.zip";
  EXPECT_TRUE(std::filesystem::exists(partial));
  ::kill(child.pid(), SIGTERM);
  // Reading on keeps the child from blocking on a full pipe and collects late events for the last
  // check.
  read_until(child.stderr_fd(), "\n\n-- never printed --", seen);  // drain to the end
  auto status = child.wait();
  ASSERT_TRUE(std::holds_alternative<os::ExitedWithCode>(status)) << seen;
  // An exit with 128 + 15 = 143 means the process handled the signal and ended by itself, where an
  // unhandled one would have killed it.
  EXPECT_EQ(std::get<os::ExitedWithCode>(status).code, 128 + SIGTERM) << seen;
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(seen.find("\"phase\":\"verifying\""), std::string::npos);
}

}  // namespace
}  // namespace trackweld
