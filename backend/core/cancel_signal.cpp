#include "core/cancel_signal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace trackweld {

CancelSignal::CancelSignal() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
  if (event_fd_ >= 0) ::close(event_fd_);
}

void CancelSignal::raise() {
  if (raised_.exchange(true, std::memory_order_acq_rel)) return;
  if (event_fd_ >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(event_fd_, &one, sizeof one);
  }
}

}  // namespace trackweld
