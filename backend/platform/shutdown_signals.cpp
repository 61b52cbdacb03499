/*
 * Blocks SIGINT and SIGTERM and hands them out through one signalfd; block first, before other
 * threads start, since new threads inherit the mask.
 */
#include "platform/shutdown_signals.hpp"

#include <signal.h>
#include <sys/signalfd.h>

namespace trackweld::platform {

namespace {
sigset_t shutdown_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void block_shutdown_signals() {
  sigset_t set = shutdown_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Writing to a closed pipe or socket now fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);
}

int shutdown_signal_fd() {
  static int fd = [] {
    sigset_t set = shutdown_set();
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  }();
  return fd;
}

}  // namespace trackweld::platform
