#include "os/detached_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/exec_report.hpp"

extern char** environ;

namespace trackweld::os {

namespace {
std::error_code last_error() { return {errno, std::system_category()}; }

// Runs in the grandchild, after fork: async-signal-safe calls only.
[[noreturn]] void exec_in_grandchild(const char* program, char* const* argv, int null_fd, int report_fd) {
  ::setsid();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGXFSZ}) {
    ::sigaction(signal_number, &default_action, nullptr);
  }
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(null_fd, 2);
  // None of our other descriptors (sockets of `serve` among them) go with a program that may run for hours; the
  // report pipe closes itself at the exec.
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
  ::execve(program, argv, environ);
  write_exec_report(report_fd, errno);
  ::_exit(127);
}
}  // namespace

std::error_code launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Everything the children need is prepared before fork: they may not allocate.
  std::vector<std::string> storage;
  storage.push_back(program.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return last_error();
  // The grandchild reports a failed exec through this pipe; a successful exec closes it (CLOEXEC).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    auto error = last_error();
    ::close(null_fd);
    return error;
  }

  pid_t intermediate = ::fork();
  if (intermediate < 0) {
    auto error = last_error();
    ::close(null_fd);
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (intermediate == 0) {
    // _Fork runs no fork handlers, which may not be called in the child of a threaded process.
    pid_t grandchild = ::_Fork();
    if (grandchild == 0) exec_in_grandchild(argv[0], argv.data(), null_fd, report[1]);
    if (grandchild < 0) write_exec_report(report[1], errno);
    ::_exit(0);
  }

  ::close(report[1]);
  ::close(null_fd);
  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
  if (auto exec_error = read_exec_report(report[0])) return {*exec_error, std::system_category()};
  return {};
}

}  // namespace trackweld::os
