#include "os/shutdown_signals.hpp"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

namespace trackweld::os {

namespace {
sigset_t shutdown_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// A thread that a shared library started before main blocked the signals (the JavaScript engine
// of the web view starts one as it loads) would otherwise take SIGTERM with the default action and
// end the process on the spot. Should the signal land there, it is blocked in that thread from now
// on and sent to the process again, where the signalfd reads it.
void forward_to_signalfd(int signal_number, siginfo_t*, void* context) {
  auto* interrupted = static_cast<ucontext_t*>(context);
  sigaddset(&interrupted->uc_sigmask, SIGINT);
  sigaddset(&interrupted->uc_sigmask, SIGTERM);
  kill(getpid(), signal_number);
}
}  // namespace

void block_shutdown_signals() {
  sigset_t set = shutdown_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction action{};
  action.sa_sigaction = &forward_to_signalfd;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int shutdown_signal_fd() {
  static int fd = [] {
    sigset_t set = shutdown_set();
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  }();
  return fd;
}

}  // namespace trackweld::os
