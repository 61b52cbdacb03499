// What the probe commands do with the path they are given: only absolute paths reach ffprobe, and they
// reach it so that neither an option nor a protocol can be read from them. The real ffprobe runs behind a
// recording wrapper on the search path; a loopback listener shows that no network connection is made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "support/command_harness.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::media {
namespace {

using namespace trackweld::testing;

// A TCP listener on 127.0.0.1 that never accepts by itself; accepted() drains and counts what came in.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int port() const { return port_; }
  int accepted() {
    int count = 0;
    while (int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) {
      if (client < 0) break;
      ::close(client);
      ++count;
    }
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class ProbePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each argument on its own line, then the real ffprobe.
    write_fake_tool(search_dir / "ffprobe", "ffprobe version recorded\\n", 0, std::nullopt,
                    "printf '%s\\n' \"$@\" >> '" + calls.string() + "'\nexec /usr/bin/ffprobe \"$@\"");
  }

  IsolatedHome home;
  TempDir search_dir;
  TempDir media;
  ScopedEnv path{"PATH", search_dir.path().string()};
  std::filesystem::path calls = search_dir / "calls.txt";
  LoopbackListener listener;
  CommandHarness commands;
};

TEST_F(ProbePathTest, OnlyAbsolutePathsReachFfprobe) {
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.mp4";
  const std::string refused[] = {
      "clip.mp4", "./clip.mp4", "", "-version", url, "pipe:0", "concat:/etc/hostname|/etc/hostname", "file:clip.mp4"};
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    for (const char* command : {"probe_video", "probe_audio"}) {
      auto error = commands.error(command, {{"args", {{"path", path}}}});
      EXPECT_EQ(error.kind(), ErrorKind::Probe);
      EXPECT_EQ(error.message(), "Probe failed: not an absolute path: '" + path + "'");
      EXPECT_EQ(error.code(), "invalid_path");
    }
    auto batch = commands.ok("probe_batch", {{"args", {{"files", {{{"path", path}, {"kind", "video"}}}}}}});
    EXPECT_EQ(batch[0]["error"], "Probe failed: not an absolute path: '" + path + "'");
    EXPECT_EQ(batch[0]["code"], "invalid_path");
  }
  EXPECT_FALSE(std::filesystem::exists(calls)) << read_file(calls);
  EXPECT_EQ(listener.accepted(), 0) << "a probe opened a network connection";
}

TEST_F(ProbePathTest, AbsolutePathsAreReadLiterally) {
  // Names that ffprobe would read as a protocol or an option if they came without their folder (Matroska, which
  // only ffprobe reads).
  const auto video = media / "http:127.0.0.1:1 take.mkv";
  make_video(video, VideoOptions{});
  const auto audio = media / "-version.flac";
  make_audio(audio, AudioOptions{.codec = "flac"});
  const auto dash_folder = media / "concat:a|b";
  std::filesystem::create_directories(dash_folder);
  const auto nested = dash_folder / "pipe:0";
  std::filesystem::copy_file(video, nested);

  EXPECT_EQ(commands.ok("probe_video", {{"args", {{"path", video.string()}}}})["videoCodec"], "h264");
  EXPECT_EQ(commands.ok("probe_audio", {{"args", {{"path", audio.string()}}}})["codec"], "flac");
  EXPECT_EQ(commands.ok("probe_video", {{"args", {{"path", nested.string()}}}})["videoCodec"], "h264");
  const auto logged = read_file(calls);
  for (const auto& file : {video, audio, nested}) {
    EXPECT_NE(logged.find("\nfile:" + file.string() + "\n"), std::string::npos) << logged;
  }

  // A missing file is ffprobe's own complaint about that very path, not something it went to fetch.
  const auto missing = media / "http:127.0.0.1:" / std::to_string(listener.port()) / "x.mp4";
  auto error = commands.error("probe_video", {{"args", {{"path", missing.string()}}}});
  EXPECT_EQ(error.kind(), ErrorKind::Probe);
  EXPECT_NE(error.message().find("No such file or directory"), std::string::npos) << error.message();
  EXPECT_EQ(error.code(), "not_found");
  EXPECT_EQ(listener.accepted(), 0);
}

// A named pipe would hold ffprobe (and a pool worker) forever and a device would be read without end: whatever is
// not a regular file, also behind a symbolic link, is refused by name and ffprobe never starts.
TEST_F(ProbePathTest, WhatIsNotARegularFileIsRefusedBeforeFfprobeStarts) {
  const auto fifo = media / "f.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto device_link = media / "x.mp4";
  std::filesystem::create_symlink("/dev/zero", device_link);
  const auto pipe_link = media / "link to pipe.mov";
  std::filesystem::create_symlink(fifo, pipe_link);
  const auto folder = media / "d.mp4";
  std::filesystem::create_directories(folder);
  const auto socket_path = media / "s.mp4";
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto refused = [](const std::filesystem::path& path, const std::string& what) {
    return "Probe failed: '" + path.string() + "' is not a file that can be probed: it is " + what;
  };
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {fifo, refused(fifo, "a named pipe (FIFO)")},
      {device_link, refused(device_link, "a symbolic link to a character device ('/dev/zero')")},
      {pipe_link, refused(pipe_link, "a symbolic link to a named pipe (FIFO) ('" + fifo.string() + "')")},
      {folder, refused(folder, "a folder")},
      {socket_path, refused(socket_path, "a socket")},
      {"/dev/null", refused("/dev/null", "a character device")},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path.string());
    for (const char* command : {"probe_video", "probe_audio"}) {
      auto error = commands.error(command, {{"args", {{"path", path.string()}}}});
      EXPECT_EQ(error.kind(), ErrorKind::Probe);
      EXPECT_EQ(error.message(), message);
      EXPECT_EQ(error.code(), "not_a_file");
    }
    auto batch = commands.ok("probe_batch", {{"args", {{"files", {{{"path", path.string()}, {"kind", "audio"}}}}}}});
    EXPECT_EQ(batch[0]["error"], message);
    EXPECT_EQ(batch[0]["code"], "not_a_file");
  }
  ::close(socket_fd);
  EXPECT_FALSE(std::filesystem::exists(calls)) << read_file(calls);
}

}  // namespace
}  // namespace trackweld::media
