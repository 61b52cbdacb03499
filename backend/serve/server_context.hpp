#pragma once
// What every connection of `trackweld serve` shares: the command dispatcher, the event bus, the access
// policy, the limits, the registry of open connections (connection_registry.hpp) and the gate that replies
// pass through.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "core/command_table.hpp"
#include "core/events.hpp"
#include "serve/access_policy.hpp"
#include "serve/connection_registry.hpp"
#include "serve/http_server.hpp"
#include "serve/page_dialogs.hpp"

namespace trackweld::serve {

// Command replies and events arrive on pool threads and may outlive the server. They reach a
// connection only through this gate, which closes before the server's I/O objects are destroyed.
class ReplyGate {
 public:
  // Runs deliver under the gate's lock when the server still runs.
  void pass(const std::function<void()>& deliver) {
    std::lock_guard lock(mutex_);
    if (is_open_) deliver();
  }
  void close() {
    std::lock_guard lock(mutex_);
    is_open_ = false;
  }

 private:
  std::mutex mutex_;
  bool is_open_ = true;
};

struct ServerContext {
  ServerContext(Dispatcher& dispatcher_in, EventBus& events_in, AccessPolicy policy_in, ServeLimits limits_in)
      : dispatcher(dispatcher_in), events(events_in), policy(std::move(policy_in)), limits(limits_in) {}

  Dispatcher& dispatcher;
  EventBus& events;
  AccessPolicy policy;
  ServeLimits limits;
  ConnectionRegistry registry;
  std::shared_ptr<ReplyGate> gate = std::make_shared<ReplyGate>();
  // Told when event streams open and close; none unless dialogs are asked of the page.
  std::shared_ptr<PageDialogs> page_dialogs;
};

}  // namespace trackweld::serve
