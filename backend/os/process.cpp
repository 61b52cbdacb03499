#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "os/exec_report.hpp"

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

// Resetting to -1 makes a repeated call do nothing, so error paths and the destructor can close
// the same variable again.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
}  // namespace

namespace {
// What a child is started with, all of it prepared beforehand: until it execs, the child runs in this
// process's memory (vfork) and may not allocate or take a lock.
struct StartRequest {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int stdout_fd = -1;  // the pipe's write end, or -1 for /dev/null
  int stderr_fd = -1;
  // Filled by the starter.
  pid_t pid = -1;
  int error = 0;
  bool done = false;
};

// Puts `fd` on `target` so that it stays open across exec (dup2 onto itself would keep close-on-exec).
bool place_fd(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

int open_null_on(int target, int flags) {
  int fd = ::open("/dev/null", flags);
  if (fd < 0) return -1;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0);
  int placed = ::dup2(fd, target);
  ::close(fd);
  return placed == target ? 0 : -1;
}

// The child's errno to the parent, then the end.
[[noreturn]] void report_and_exit(int report_fd) {
  write_exec_report(report_fd, errno);
  ::_exit(127);
}

[[noreturn]] void exec_in_child(const StartRequest& request, pid_t parent, int report_fd) {
  // Killed when the starting thread ends. That thread is the starter, which lives as long as the process, so
  // the child ends with the process however it ends, kill -9 included. Should the process be gone already
  // (it died between vfork and here), nobody would send the signal: end now.
  auto fail = [report_fd] { report_and_exit(report_fd); };
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (::getppid() != parent) ::_exit(127);
  if (open_null_on(0, O_RDONLY) != 0) fail();
  if (request.stdout_fd >= 0 ? !place_fd(request.stdout_fd, 1) : open_null_on(1, O_WRONLY) != 0) fail();
  if (request.stderr_fd >= 0 ? !place_fd(request.stderr_fd, 2) : open_null_on(2, O_WRONLY) != 0) fail();
  // Nothing else of ours crosses the exec: descriptors opened without close-on-exec (the socket library's
  // listening socket and connections in `serve`) would otherwise live on in an ffmpeg that outlives this
  // process, keeping a killed server's connections open so that its page could not tell it had gone. Marked
  // rather than closed, so the report pipe still tells a failed exec.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // Handlers of this process mean nothing in the new program; SIGPIPE (ignored here), SIGINT and SIGTERM
  // get their default action; other ignored signals stay ignored, as exec leaves them. Then no signal is
  // blocked.
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction current{};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    bool has_handler =
        (current.sa_flags & SA_SIGINFO) || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (has_handler || signal_number == SIGPIPE || signal_number == SIGINT || signal_number == SIGTERM) {
      ::sigaction(signal_number, &default_action, nullptr);
    }
  }
  sigset_t no_signals;
  sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  ::execve(request.program, request.argv, request.envp);
  report_and_exit(report_fd);
}

// Starts one child; sets its pid, or `error`. vfork, not fork: fork copies this process's page tables,
// which costs about 20 ms a child at 500 MiB resident; vfork's child borrows them until it execs, while
// the calling thread waits (as posix_spawn does).
void start_child(StartRequest& request) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    request.error = errno;
    return;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::vfork();
  if (pid == 0) exec_in_child(request, parent, report[1]);
  ::close(report[1]);
  if (pid < 0) {
    request.error = errno;
    ::close(report[0]);
    return;
  }
  // A successful exec closes the report pipe (close-on-exec) without a word.
  if (auto exec_error = read_exec_report(report[0])) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    request.error = *exec_error != 0 ? *exec_error : ECHILD;
    return;
  }
  request.pid = pid;
}

// The one thread every child is started from. The parent-death signal of Linux fires when the thread that
// started the child ends, not the process; children are asked for from pool threads and from a runner's
// slot threads, which end while their children may still run. This thread never ends before the process
// does, so a child's parent-death signal means exactly "the process is gone". It blocks every signal, so
// the children start with every signal blocked until they have reset their handlers.
class Starter {
 public:
  static Starter& instance() {
    // Never destroyed: the thread may still wait on the queue while static objects are torn down at exit.
    static Starter* starter = new Starter();
    return *starter;
  }

  void start(StartRequest& request) {
    std::unique_lock lock(mutex_);
    queue_.push_back(&request);
    wake_.notify_one();
    finished_.wait(lock, [&] { return request.done; });
  }

 private:
  Starter() {
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread([this] { loop(); }).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  [[noreturn]] void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      StartRequest* request = queue_.front();
      queue_.pop_front();
      lock.unlock();
      start_child(*request);
      lock.lock();
      request->done = true;
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<StartRequest*> queue_;
};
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

  StartRequest request;
  const std::string program = options.program.string();
  request.program = program.c_str();
  request.argv = argv.data();
  request.envp = options.extra_env.empty() ? environ : envp.data();
  request.stdout_fd = out_pipe[1];
  request.stderr_fd = err_pipe[1];
  Starter::instance().start(request);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (request.pid < 0) {
    cleanup();
    return std::error_code(request.error, std::system_category());
  }
  ChildProcess child;
  child.pid_ = request.pid;
  child.stdout_fd_ = out_pipe[0];
  child.stderr_fd_ = err_pipe[0];
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), stdout_fd_(other.stdout_fd_), stderr_fd_(other.stderr_fd_), status_(other.status_) {
  // Emptying the source leaves its destructor nothing to close, kill or reap, so the child has one
  // owner.
  other.pid_ = -1;
  other.stdout_fd_ = other.stderr_fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Assigning over a running child kills and reaps it first, through the destructor, before the
    // new one is taken over.
    this->~ChildProcess();
    new (this) ChildProcess(std::move(other));
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  close_stdout();
  close_stderr();
  if (pid_ > 0 && !status_) {
    // The kill comes first because wait alone would block until the child ended by itself.
    kill();
    wait();
  }
}

void ChildProcess::close_stdout() { close_fd(stdout_fd_); }
void ChildProcess::close_stderr() { close_fd(stderr_fd_); }

void ChildProcess::kill() {
  // Once reaped, a pid may be reused by an unrelated process, hence the status check. An exited
  // child not yet reaped still holds its pid, so signalling it has no effect.
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

ExitStatus ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) {
      // A failure is remembered like a normal ending: later calls return it without another
      // waitpid, and kill no longer sends a signal.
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
  // A name containing a slash is already a path, so searching folders for it does not apply.
  if (!path_env || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string_view rest(path_env);
  while (true) {
    auto colon = rest.find(':');
    // Without a colon this takes all that remains. "/usr/bin::/bin" yields "/usr/bin", an empty
    // entry and "/bin"; the empty one is skipped, not read as the current folder.
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat info{};
      // stat follows links, so a link to a program qualifies. The regular-file test is needed
      // because folders can pass the X_OK check too.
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
