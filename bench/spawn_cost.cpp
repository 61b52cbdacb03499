// The cost of starting a child: os::ChildProcess::spawn (vfork from the starter thread, with the parent-death
// signal) against a plain posix_spawn and a plain fork + exec of the same program, each started and waited for in
// turn, at a small and at a large resident size (the window's process holds a few hundred MiB). Prints ratios.
// Built with -DTRACKWELD_BENCH=ON:  build/bench/spawn_cost [RUNS]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/process.hpp"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
const char* const program = "/bin/true";

void chosen() {
  auto spawned = trackweld::os::ChildProcess::spawn(
      {program, {}, trackweld::os::OutputMode::Pipe, trackweld::os::OutputMode::Pipe, {}});
  std::get<trackweld::os::ChildProcess>(spawned).wait();
}

void plain_posix_spawn() {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) ::waitpid(pid, nullptr, 0);
}

void plain_fork() {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(program, argv, environ);
    ::_exit(127);
  }
  if (pid > 0) ::waitpid(pid, nullptr, 0);
}

// Median microseconds of one start and wait.
template <class Start>
double median_us(Start start, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto begin = Clock::now();
    start();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  std::vector<char> ballast;
  for (std::size_t mib : {16, 512}) {
    ballast.assign(mib << 20, 1);  // touched, so every page is resident
    const double ours = median_us(chosen, runs);
    const double spawn = median_us(plain_posix_spawn, runs);
    const double forked = median_us(plain_fork, runs);
    std::printf("%4zu MiB resident: ChildProcess / posix_spawn %.2f, fork + exec / posix_spawn %.2f  (median of %d)\n",
                mib, ours / spawn, forked / spawn, runs);
  }
}
