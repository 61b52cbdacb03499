// How a child ended, including when its ending cannot be collected at all.
#include <sys/wait.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "os/process.hpp"

namespace trackweld::os {
namespace {

ChildProcess start(const std::vector<std::string>& args) {
  auto spawned = ChildProcess::spawn({"/bin/sh", args, OutputMode::Discard, OutputMode::Discard, {}});
  EXPECT_TRUE(std::holds_alternative<ChildProcess>(spawned));
  return std::move(std::get<ChildProcess>(spawned));
}

TEST(ProcessWait, ExitCodeSignalAndAFailedWaitAreThreeEndings) {
  auto exited = start({"-c", "exit 3"});
  auto status = exited.wait();
  ASSERT_TRUE(std::holds_alternative<ExitedWithCode>(status));
  EXPECT_EQ(std::get<ExitedWithCode>(status).code, 3);
  EXPECT_EQ(exit_code_text(status), "Some(3)");

  auto killed = start({"-c", "sleep 30"});
  killed.kill();
  status = killed.wait();
  ASSERT_TRUE(std::holds_alternative<KilledBySignal>(status));
  EXPECT_EQ(std::get<KilledBySignal>(status).signal, SIGKILL);

  // Someone else reaped the child first: its ending is lost, and that is said, not "signal 0".
  auto reaped = start({"-c", "exit 0"});
  int raw = 0;
  ASSERT_EQ(::waitpid(reaped.pid(), &raw, 0), reaped.pid());
  status = reaped.wait();
  ASSERT_TRUE(std::holds_alternative<WaitFailed>(status));
  EXPECT_EQ(std::get<WaitFailed>(status).error, ECHILD);
  EXPECT_FALSE(exited_cleanly(status));
  EXPECT_EQ(exit_code_text(status), "None");
  EXPECT_TRUE(std::holds_alternative<WaitFailed>(reaped.wait()));  // asked again: the same answer
}

}  // namespace
}  // namespace trackweld::os
