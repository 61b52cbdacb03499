#include "integration/serve/serve_process.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace trackweld::testing {

namespace {
constexpr std::string_view announcement = "TrackWeld is serving on ";
}

ServeProcess::ServeProcess(const std::vector<std::string>& extra_args) {
  platform::SpawnOptions options;
  options.program = TRACKWELD_EXECUTABLE;
  options.args = {"serve", "--port", "0"};
  options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
  options.stdout_mode = platform::OutputMode::Pipe;
  // Logs also go to the daily file in the test's HOME; an unread pipe could stall the server.
  options.stderr_mode = platform::OutputMode::Discard;
  auto spawned = platform::ChildProcess::spawn(options);
  if (auto* child = std::get_if<platform::ChildProcess>(&spawned)) child_.emplace(std::move(*child));
  if (!child_) return;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stdout_buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{child_->stdout_fd(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[1024];
    ssize_t got = ::read(child_->stdout_fd(), chunk, sizeof chunk);
    if (got <= 0) break;
    stdout_buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  auto newline = stdout_buffer_.find('\n');
  if (newline == std::string::npos) return;
  address_line_ = stdout_buffer_.substr(0, newline);
  stdout_buffer_.erase(0, newline + 1);
  if (address_line_.starts_with(announcement)) address_ = parse_serve_url(address_line_.substr(announcement.size()));
}

ServeProcess::~ServeProcess() {
  if (child_ && !child_->try_wait()) terminate(std::chrono::seconds(5));
}

std::optional<platform::ExitStatus> ServeProcess::terminate(std::chrono::seconds grace) {
  if (!child_) return std::nullopt;
  if (auto done = child_->try_wait()) return done;
  ::kill(child_->pid(), SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto status = child_->try_wait()) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child_->kill();
  child_->wait();
  return std::nullopt;
}

std::string ServeProcess::remaining_stdout() {
  if (!child_ || child_->stdout_fd() < 0) return stdout_buffer_;
  for (;;) {
    pollfd p{child_->stdout_fd(), POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) break;
    char chunk[1024];
    ssize_t got = ::read(child_->stdout_fd(), chunk, sizeof chunk);
    if (got <= 0) break;
    stdout_buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  return stdout_buffer_;
}

}  // namespace trackweld::testing
