// What a started program inherits: its three standard streams and nothing else. A descriptor this process holds
// without close-on-exec (a listening socket or a page's connection in `serve`, whose socket library opens them so)
// must not stay open in an ffmpeg that outlives us, or a killed server's connections would never close.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/detached_launch.hpp"
#include "os/process.hpp"
#include "support/temp_home.hpp"

namespace trackweld::os {
namespace {

// Two descriptors opened the way a socket library opens them: without close-on-exec.
struct InheritableDescriptors {
  int file = ::open("/dev/null", O_RDONLY);
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ~InheritableDescriptors() {
    ::close(file);
    ::close(socket);
  }
  std::string script(const std::string& closed, const std::string& open) const {
    const std::string a = std::to_string(file);
    const std::string b = std::to_string(socket);
    return "if [ -e /proc/self/fd/" + a + " ] || [ -e /proc/self/fd/" + b + " ]; then " + open + "; else " + closed +
           "; fi";
  }
};

TEST(ChildDescriptors, ARunProgramGetsOnlyItsStandardStreams) {
  InheritableDescriptors held;
  ASSERT_GE(held.file, 3);
  ASSERT_GE(held.socket, 3);
  auto run = run_and_capture("/bin/sh", {"-c", held.script("echo closed", "echo inherited")}, std::chrono::seconds(10));
  ASSERT_TRUE(std::holds_alternative<CapturedRun>(run));
  EXPECT_EQ(std::get<CapturedRun>(run).stdout_text, "closed\n");
}

TEST(ChildDescriptors, ADetachedProgramGetsNoneOfOurs) {
  InheritableDescriptors held;
  trackweld::testing::TempDir folder;
  const auto answer = folder.path() / "answer";
  const std::string write =
      " > '" + answer.string() + ".part' && mv '" + answer.string() + ".part' '" + answer.string() + "'";
  ASSERT_FALSE(launch_detached("/bin/sh", {"-c", held.script("echo closed" + write, "echo inherited" + write)}));
  for (int waited = 0; waited < 200 && !std::filesystem::exists(answer); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string text;
  if (FILE* file = std::fopen(answer.c_str(), "r")) {
    char buffer[32] = {};
    text = std::fgets(buffer, sizeof buffer, file) ? buffer : "";
    std::fclose(file);
  }
  EXPECT_EQ(text, "closed\n");
}

}  // namespace
}  // namespace trackweld::os
