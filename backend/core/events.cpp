#include "core/events.hpp"

#include <vector>

namespace trackweld {

int EventBus::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  int id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void EventBus::unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void EventBus::emit(const std::string& name, const nlohmann::ordered_json& payload) {
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mutex_);
    targets.reserve(listeners_.size());
    for (auto& [id, listener] : listeners_) targets.push_back(listener);
  }
  for (auto& listener : targets) listener(name, payload);
}

}  // namespace trackweld
