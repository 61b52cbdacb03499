#pragma once
// What every connection of `trackweld serve` shares: the command dispatcher, the event bus, the access
// policy, the limits, the registry of open connections and the gate that replies pass through.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/command_table.hpp"
#include "core/events.hpp"
#include "serve/access_policy.hpp"
#include "serve/http_server.hpp"
#include "serve/page_dialogs.hpp"

namespace trackweld::serve {

// An open connection; stop() runs on the connection's own strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  virtual ~Connection() = default;
  virtual void stop() = 0;
  // Posts stop() onto the connection's strand.
  virtual void post_stop() = 0;
};

// Keeps connections alive while they wait for something that is not a socket operation (a command's
// reply) and lets shutdown reach every one of them.
class ConnectionRegistry {
 public:
  void add(std::shared_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    connections_.emplace(connection.get(), std::move(connection));
  }
  void remove(Connection* connection) {
    std::shared_ptr<Connection> last;  // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    last = std::move(it->second);
    connections_.erase(it);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  std::vector<std::shared_ptr<Connection>> snapshot() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Connection>> out;
    for (auto& [key, connection] : connections_) out.push_back(connection);
    return out;
  }
  void clear() {
    std::unordered_map<Connection*, std::shared_ptr<Connection>> gone;
    {
      std::lock_guard lock(mutex_);
      gone.swap(connections_);
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
};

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
