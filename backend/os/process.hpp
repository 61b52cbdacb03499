#pragma once
// Start a program with an argument list (never through a shell), pipe its output, kill it, wait for it.
// Every ChildProcess is awaited or killed by its owner; the destructor kills and reaps a child that is
// still running so none is ever left behind. Should this process end without that (kill -9, a crash),
// the kernel kills every child it started (SIGKILL as the parent-death signal, from one starter thread
// that lives as long as the process).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace trackweld::os {

struct ExitedWithCode {
  int code;
};
struct KilledBySignal {
  int signal;
};
// The child's ending could not be collected (waitpid failed: errno, or 0 for a status that says neither
// exit nor signal). Nothing is known about how it ended.
struct WaitFailed {
  int error;
};
using ExitStatus = std::variant<ExitedWithCode, KilledBySignal, WaitFailed>;

bool exited_cleanly(const ExitStatus& status);  // exit code 0
// "Some(<n>)" for an exit with code n, "None" for a signal or a failed wait.
std::string exit_code_text(const ExitStatus& status);

enum class OutputMode { Discard, Pipe };

struct SpawnOptions {
  std::filesystem::path program;  // a path; a bare name is NOT looked up on the search path
  std::vector<std::string> args;  // without argv[0]
  OutputMode stdout_mode = OutputMode::Pipe;
  OutputMode stderr_mode = OutputMode::Pipe;
  // Extra environment entries "NAME=value" added to (or replacing those of) the current environment.
  std::vector<std::string> extra_env;
};

class ChildProcess {
 public:
  // Fails with the system error when the program cannot be started (missing, not executable, ...).
  static std::variant<ChildProcess, std::error_code> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }  // -1 when not piped or closed
  int stderr_fd() const { return stderr_fd_; }
  void close_stdout();
  void close_stderr();

  void kill();  // SIGKILL; harmless after exit
  ExitStatus wait();  // reaps; idempotent

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<ExitStatus> status_;
};

struct CapturedRun {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  bool timed_out = false;  // the program was killed after the timeout
  bool cancelled = false;  // the program was killed because the cancel descriptor turned readable
  bool stdout_overflowed = false;  // the program was killed because its output passed max_stdout_bytes
};

// What ends a captured run before the program does: a deadline, and a descriptor that turns readable to
// stop it (CancelSignal::wait_fd). Either kills the program, also once it has closed its output. Standard output
// past max_stdout_bytes kills it too; standard error past max_stderr_bytes is read and dropped.
struct CaptureLimits {
  std::optional<std::chrono::milliseconds> timeout;
  int cancel_fd = -1;
  std::size_t max_stdout_bytes = SIZE_MAX;
  std::size_t max_stderr_bytes = SIZE_MAX;
};

// Runs the program to its end, collecting both streams (read together, so neither pipe can fill up).
std::variant<CapturedRun, std::error_code> run_and_capture(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args,
                                                           std::optional<std::chrono::milliseconds> timeout = {});
std::variant<CapturedRun, std::error_code> run_and_capture(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args,
                                                           const CaptureLimits& limits);

// The processor cores this process may run on (its affinity mask, which `taskset` and container CPU sets
// narrow); the machine's count when the mask cannot be read. At least 1.
unsigned usable_cores();

// The running executable's own path and folder (/proc/self/exe).
std::optional<std::filesystem::path> executable_path();

// The first file of that name on $PATH that is an executable regular file.
std::optional<std::filesystem::path> find_on_search_path(const std::string& name);

}  // namespace trackweld::os
