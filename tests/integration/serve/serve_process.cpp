/*
 * Runs the server as a child with its stdout on a pipe and learns its address from the first line
 * printed there. The constructor waits for that line and sets address_ only from a valid
 * announcement, so callers must check is_serving() before using the token. Output after that line
 * stays in stdout_buffer_, where remaining_stdout() adds the rest. Stopping goes through ended(),
 * which can be asked repeatedly.
 */
#include "integration/serve/serve_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace trackweld::testing {

namespace {
constexpr std::string_view announcement = "TrackWeld is serving on ";

// None while the child runs. It is looked at without being reaped (WNOWAIT), so that its ending is
// collected by ChildProcess::wait(), which also answers when it was collected before.
std::optional<os::ExitStatus> ended(os::ChildProcess& child) {
  siginfo_t info{};
  int looked = ::waitid(P_PID, child.pid(), &info, WEXITED | WNOHANG | WNOWAIT);
  // With WNOHANG a zero si_pid means that nothing has ended yet. An interrupted look counts as
  // still running.
  if (looked == 0 && info.si_pid == 0) return std::nullopt;
  if (looked < 0 && errno == EINTR) return std::nullopt;
  return child.wait();
}
}  // namespace

ServeProcess::ServeProcess(const std::vector<std::string>& extra_args) {
  os::SpawnOptions options;
  options.program = TRACKWELD_EXECUTABLE;
  options.args = {"serve", "--port", "0"};
  options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
  options.stdout_mode = os::OutputMode::Pipe;
  // Logs also go to the daily file in the test's HOME; an unread pipe could stall the server.
  options.stderr_mode = os::OutputMode::Discard;
  auto spawned = os::ChildProcess::spawn(options);
  // If the spawn fails, child_ stays empty and the other methods answer without a process.
  if (auto* child = std::get_if<os::ChildProcess>(&spawned)) child_.emplace(std::move(*child));
  if (!child_) return;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stdout_buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{child_->stdout_fd(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[1024];
    ssize_t got = ::read(child_->stdout_fd(), chunk, sizeof chunk);
    // The pipe closed before a full line came: the server ended early and counts as not serving.
    if (got <= 0) break;
    stdout_buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  auto newline = stdout_buffer_.find('\n');
  if (newline == std::string::npos) return;
  address_line_ = stdout_buffer_.substr(0, newline);
  // From "abc\nde" the line is "abc" and "de" stays buffered.
  stdout_buffer_.erase(0, newline + 1);
  if (address_line_.starts_with(announcement)) address_ = parse_serve_url(address_line_.substr(announcement.size()));
}

ServeProcess::~ServeProcess() {
  if (child_ && !ended(*child_)) terminate(std::chrono::seconds(5));
}

std::optional<os::ExitStatus> ServeProcess::terminate(std::chrono::seconds grace) {
  if (!child_) return std::nullopt;
  // A collected child's pid may be reused, so it must not be signalled.
  if (auto done = ended(*child_)) return done;
  ::kill(child_->pid(), SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto status = ended(*child_)) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child_->kill();
  // Collects the killed child so no zombie stays.
  child_->wait();
  return std::nullopt;
}

std::string ServeProcess::remaining_stdout() {
  if (!child_ || child_->stdout_fd() < 0) return stdout_buffer_;
  for (;;) {
    pollfd p{child_->stdout_fd(), POLLIN, 0};
    // A second of silence also ends the reading, so a live server cannot block it forever.
    if (::poll(&p, 1, 1000) <= 0) break;
    char chunk[1024];
    ssize_t got = ::read(child_->stdout_fd(), chunk, sizeof chunk);
    if (got <= 0) break;
    stdout_buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  return stdout_buffer_;
}

}  // namespace trackweld::testing
