#pragma once
// A watchable boolean that starts false and can only become true. Besides polling it, a waiter can
// put wait_fd() into poll()/select(): the descriptor turns readable once the signal is raised.
#include <atomic>

namespace trackweld {

class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void raise();
  bool is_raised() const { return raised_.load(std::memory_order_acquire); }
  int wait_fd() const { return event_fd_; }

 private:
  std::atomic<bool> raised_{false};
  int event_fd_ = -1;
};

}  // namespace trackweld
