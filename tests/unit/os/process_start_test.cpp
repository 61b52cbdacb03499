// What a started child gets: standard input from /dev/null, none of the pipes of other children, every signal unblocked
// and SIGPIPE/SIGINT/SIGTERM at their default actions, and a parent-death signal that follows the process,
// not the thread that asked for the child.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "os/detached_launch.hpp"
#include "os/process.hpp"

namespace trackweld::os {
namespace {

// Each program reads its own state (/proc/self), as it was made when it was started: no shell in between,
// which would change its own mask as it waits for its commands.
std::string output_of(const std::string& program, const std::vector<std::string>& args) {
  auto run = run_and_capture(program, args, std::chrono::seconds(30));
  EXPECT_TRUE(std::holds_alternative<CapturedRun>(run));
  if (!std::holds_alternative<CapturedRun>(run)) return {};
  EXPECT_TRUE(exited_cleanly(std::get<CapturedRun>(run).status)) << program;
  return std::get<CapturedRun>(run).stdout_text;
}

// A hex mask line of /proc/<pid>/status, as a number.
unsigned long long status_mask(const std::string& status, const std::string& name) {
  auto at = status.find(name + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

TEST(ProcessStart, TheChildStartsCleanWhateverThisProcessHolds) {
  // This process ignores SIGPIPE and blocks SIGTERM, as the program does; a child must do neither.
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t term, old_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &old_mask);
  // Another child's pipes, held here: no later child gets them.
  auto other = ChildProcess::spawn({"/bin/sleep", {"30"}, OutputMode::Pipe, OutputMode::Pipe, {}});
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(other));
  const std::string other_pipe =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(std::get<ChildProcess>(other).stdout_fd()));
  const std::string status = output_of("/bin/cat", {"/proc/self/status"});
  const std::string descriptors = output_of("/bin/ls", {"-l", "/proc/self/fd"});
  const std::string input = output_of("/bin/readlink", {"/proc/self/fd/0"});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);

  EXPECT_EQ(status_mask(status, "SigBlk"), 0u) << status;
  const unsigned long long defaults = (1ull << (SIGPIPE - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
  EXPECT_EQ(status_mask(status, "SigIgn") & defaults, 0u) << status;
  EXPECT_EQ(input, "/dev/null\n");
  EXPECT_EQ(descriptors.find(other_pipe), std::string::npos) << other_pipe << "\n" << descriptors;
}

TEST(ProcessStart, AMissingProgramIsAnErrorAndNotAChild) {
  auto spawned = ChildProcess::spawn({"/nonexistent/tool", {}, OutputMode::Pipe, OutputMode::Pipe, {}});
  ASSERT_TRUE(std::holds_alternative<std::error_code>(spawned));
  EXPECT_EQ(std::get<std::error_code>(spawned).value(), ENOENT);
  auto directory = ChildProcess::spawn({"/tmp", {}, OutputMode::Pipe, OutputMode::Pipe, {}});
  ASSERT_TRUE(std::holds_alternative<std::error_code>(directory));
  EXPECT_EQ(std::get<std::error_code>(directory).value(), EACCES);
}

// A detached helper reads the same report from its grandchild: the exec's own error, or none once it has run.
TEST(ProcessStart, ADetachedLaunchTellsWhyItsProgramDidNotStart) {
  const std::pair<const char*, int> cases[] = {{"/nonexistent/tool", ENOENT}, {"/tmp", EACCES}, {"/bin/true", 0}};
  for (const auto& [program, error] : cases) {
    SCOPED_TRACE(program);
    EXPECT_EQ(launch_detached(program, {}).value(), error);
  }
}

// The kernel's parent-death signal fires when the thread that forked ends. A child asked for by a thread that
// has ended since (a runner's slot, a pool worker) still runs as long as this process does.
TEST(ProcessStart, AChildOutlivesTheThreadThatAskedForIt) {
  std::optional<ChildProcess> child;
  std::thread([&] {
    auto spawned = ChildProcess::spawn({"/bin/sleep", {"30"}, OutputMode::Discard, OutputMode::Discard, {}});
    if (auto* started = std::get_if<ChildProcess>(&spawned)) child.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::ifstream in("/proc/" + std::to_string(child->pid()) + "/stat");
  std::string stat;
  std::getline(in, stat);
  auto close = stat.rfind(") ");
  ASSERT_NE(close, std::string::npos) << stat;
  EXPECT_EQ(stat[close + 2], 'S') << stat;  // asleep, not ended
  child->kill();
  auto status = child->wait();
  ASSERT_TRUE(std::holds_alternative<KilledBySignal>(status));
  EXPECT_EQ(std::get<KilledBySignal>(status).signal, SIGKILL);
}

}  // namespace
}  // namespace trackweld::os
