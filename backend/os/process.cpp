#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace trackweld::os {

bool exited_cleanly(const ExitStatus& status) {
  auto* exited = std::get_if<ExitedWithCode>(&status);
  return exited && exited->code == 0;
}

std::string exit_code_text(const ExitStatus& status) {
  if (auto* exited = std::get_if<ExitedWithCode>(&status)) return "Some(" + std::to_string(exited->code) + ")";
  return "None";
}

namespace {
ExitStatus decode_wait_status(int raw) {
  if (WIFEXITED(raw)) return ExitedWithCode{WEXITSTATUS(raw)};
  if (WIFSIGNALED(raw)) return KilledBySignal{WTERMSIG(raw)};
  return WaitFailed{0};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
}  // namespace

std::variant<ChildProcess, std::error_code> ChildProcess::spawn(const SpawnOptions& options) {
  // An argument with a NUL byte would be cut short at it and name another file than the one asked for.
  auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (has_nul(options.program.string()) || std::any_of(options.args.begin(), options.args.end(), has_nul)) {
    return std::error_code(EINVAL, std::system_category());
  }
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
  };
  if (options.stdout_mode == OutputMode::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    auto ec = std::error_code(errno, std::system_category());
    cleanup();
    return ec;
  }
  if (options.stderr_mode == OutputMode::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    auto ec = std::error_code(errno, std::system_category());
    cleanup();
    return ec;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdout_mode == OutputMode::Pipe) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (options.stderr_mode == OutputMode::Pipe) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of ours: descriptors opened without close-on-exec (the socket library's listening socket and
  // connections in `serve`) would otherwise live on in an ffmpeg that outlives this process, keeping a killed
  // server's connections open so that its page could not tell it had gone.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_storage;
  argv_storage.push_back(options.program.string());
  argv_storage.insert(argv_storage.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  if (!options.extra_env.empty()) {
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      auto name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& extra : options.extra_env) {
        if (std::string_view(extra).substr(0, extra.find('=')) == name) replaced = true;
      }
      if (!replaced) env_storage.emplace_back(entry);
    }
    env_storage.insert(env_storage.end(), options.extra_env.begin(), options.extra_env.end());
  }
  std::vector<char*> envp;
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, options.program.c_str(), &actions, &attributes, argv.data(),
                         options.extra_env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    cleanup();
    return std::error_code(rc, std::system_category());
  }
  ChildProcess child;
  child.pid_ = pid;
  child.stdout_fd_ = out_pipe[0];
  child.stderr_fd_ = err_pipe[0];
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), stdout_fd_(other.stdout_fd_), stderr_fd_(other.stderr_fd_), status_(other.status_) {
  other.pid_ = -1;
  other.stdout_fd_ = other.stderr_fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    this->~ChildProcess();
    new (this) ChildProcess(std::move(other));
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  close_stdout();
  close_stderr();
  if (pid_ > 0 && !status_) {
    kill();
    wait();
  }
}

void ChildProcess::close_stdout() { close_fd(stdout_fd_); }
void ChildProcess::close_stderr() { close_fd(stderr_fd_); }

void ChildProcess::kill() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

ExitStatus ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) {
      status_ = WaitFailed{errno};
      return *status_;
    }
  }
  status_ = decode_wait_status(raw);
  return *status_;
}

std::variant<CapturedRun, std::error_code> run_and_capture(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args,
                                                           std::optional<std::chrono::milliseconds> timeout) {
  return run_and_capture(program, args, CaptureLimits{timeout, -1});
}

namespace {
using Clock = std::chrono::steady_clock;

// Milliseconds poll() may wait before the deadline: -1 without one, 0 once it has passed.
int poll_wait_ms(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Whether the child has ended, without reaping it (its ChildProcess does that).
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A program that closed its output need not have ended (one stuck closing a file on a network share): its end
// is awaited within the same deadline and cancel, and it is killed when either comes first.
void await_end(ChildProcess& child, Clock::time_point deadline, int cancel_fd, CapturedRun& run) {
  const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  while (!has_ended(child.pid())) {
    int wait_ms = poll_wait_ms(deadline);
    if (wait_ms == 0) {
      run.timed_out = true;
      child.kill();
      break;
    }
    // Without a process descriptor (an old kernel) the end is looked for every few milliseconds.
    if (pid_fd < 0) wait_ms = wait_ms < 0 ? 5 : std::min(wait_ms, 5);
    pollfd fds[2] = {{pid_fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      run.cancelled = true;
      child.kill();
      break;
    }
  }
  if (pid_fd >= 0) ::close(pid_fd);
}
}  // namespace

std::variant<CapturedRun, std::error_code> run_and_capture(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args,
                                                           const CaptureLimits& limits) {
  auto spawned = ChildProcess::spawn({program, args, OutputMode::Pipe, OutputMode::Pipe, {}});
  if (auto* ec = std::get_if<std::error_code>(&spawned)) return *ec;
  auto& child = std::get<ChildProcess>(spawned);
  CapturedRun run{ExitedWithCode{0}, {}, {}, false};
  const auto deadline = limits.timeout ? Clock::now() + *limits.timeout : Clock::time_point::max();
  char buffer[65536];
  while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
    const int wait_ms = poll_wait_ms(deadline);
    if (wait_ms == 0) {
      run.timed_out = true;
      child.kill();
      break;
    }
    pollfd fds[3] = {{child.stdout_fd(), POLLIN, 0}, {child.stderr_fd(), POLLIN, 0}, {limits.cancel_fd, POLLIN, 0}};
    int ready = ::poll(fds, 3, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (fds[2].revents & POLLIN) {
      run.cancelled = true;
      child.kill();
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& text = i == 0 ? run.stdout_text : run.stderr_text;
        const std::size_t room = (i == 0 ? limits.max_stdout_bytes : limits.max_stderr_bytes) - text.size();
        text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        if (i == 0 && static_cast<std::size_t>(n) > room) run.stdout_overflowed = true;
      } else if (n == 0 || errno != EINTR) {
        i == 0 ? child.close_stdout() : child.close_stderr();
      }
    }
    if (run.stdout_overflowed) {
      child.kill();
      break;
    }
  }
  if (!run.timed_out && !run.cancelled && !run.stdout_overflowed && (limits.timeout || limits.cancel_fd >= 0)) {
    await_end(child, deadline, limits.cancel_fd, run);
  }
  run.status = child.wait();
  return run;
}

unsigned usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    if (int count = CPU_COUNT(&mask); count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> find_on_search_path(const std::string& name) {
  const char* path_env = std::getenv("PATH");
  if (!path_env || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string_view rest(path_env);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat info{};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace trackweld::os
