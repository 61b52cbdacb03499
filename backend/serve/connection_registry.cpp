#include "serve/connection_registry.hpp"

#include <map>

namespace trackweld::serve {

ConnectionRegistry::Entry* ConnectionRegistry::longest_waiting(Kind kind, bool idle_only, const std::string* client) {
  Entry* found = nullptr;
  for (auto& [key, entry] : entries_) {
    if (entry.kind != kind || entry.is_closing || (idle_only && !entry.is_idle)) continue;
    if (client && entry.client != *client) continue;
    if (!found || entry.since < found->since) found = &entry;
  }
  return found;
}

std::size_t ConnectionRegistry::count(Kind kind) const {
  std::size_t n = 0;
  for (const auto& [key, entry] : entries_) n += entry.kind == kind && !entry.is_closing;
  return n;
}

std::shared_ptr<Connection> ConnectionRegistry::close_entry(Entry& entry) {
  entry.is_closing = true;
  return entry.connection;
}

std::shared_ptr<Connection> ConnectionRegistry::add_unauthenticated(std::shared_ptr<Connection> connection,
                                                                    std::size_t limit) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Connection> to_close;
  if (count(Kind::Unauthenticated) >= limit) {
    if (Entry* oldest = longest_waiting(Kind::Unauthenticated, false, nullptr)) to_close = close_entry(*oldest);
  }
  Connection* key = connection.get();
  entries_[key] = Entry{std::move(connection), Kind::Unauthenticated, {}, ++clock_, false, false};
  return to_close;
}

ConnectionRegistry::Promotion ConnectionRegistry::promote_to_session(Connection* connection, std::size_t limit) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(connection);
  if (it == entries_.end() || it->second.kind != Kind::Unauthenticated) return {};
  Promotion promotion;
  if (count(Kind::Session) >= limit) {
    Entry* idle = longest_waiting(Kind::Session, true, nullptr);
    if (!idle) return {false, nullptr};
    promotion.to_close = close_entry(*idle);
  }
  it->second.kind = Kind::Session;
  return promotion;
}

void ConnectionRegistry::set_idle(Connection* connection, bool is_idle) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(connection);
  if (it == entries_.end()) return;
  if (is_idle && !it->second.is_idle) it->second.since = ++clock_;
  it->second.is_idle = is_idle;
}

std::vector<std::shared_ptr<Connection>> ConnectionRegistry::add_event_stream(std::shared_ptr<Connection> stream,
                                                                              std::string client,
                                                                              std::size_t client_limit,
                                                                              std::size_t total_limit) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Connection>> to_close;
  if (client_limit > 0) {
    std::size_t of_client = 0;
    for (const auto& [key, entry] : entries_) {
      of_client += entry.kind == Kind::EventStream && !entry.is_closing && entry.client == client;
    }
    for (; of_client >= client_limit; --of_client) {
      Entry* oldest = longest_waiting(Kind::EventStream, false, &client);
      if (!oldest) break;
      to_close.push_back(close_entry(*oldest));
    }
  }
  for (std::size_t open = count(Kind::EventStream); open >= total_limit && open > 0; --open) {
    // The client holding the most streams gives one up, so one that opens many cannot push out the others.
    std::map<std::string, std::size_t> per_client;
    for (const auto& [key, entry] : entries_) {
      if (entry.kind == Kind::EventStream && !entry.is_closing) ++per_client[entry.client];
    }
    auto largest = per_client.begin();
    for (auto it = per_client.begin(); it != per_client.end(); ++it) {
      if (it->second > largest->second) largest = it;
    }
    Entry* oldest = longest_waiting(Kind::EventStream, false, &largest->first);
    if (!oldest) break;
    to_close.push_back(close_entry(*oldest));
  }
  Connection* key = stream.get();
  entries_[key] = Entry{std::move(stream), Kind::EventStream, std::move(client), ++clock_, false, false};
  return to_close;
}

void ConnectionRegistry::remove(Connection* connection) {
  std::shared_ptr<Connection> last;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = entries_.find(connection);
  if (it == entries_.end()) return;
  last = std::move(it->second.connection);
  entries_.erase(it);
}

ConnectionRegistry::Counts ConnectionRegistry::counts() {
  std::lock_guard lock(mutex_);
  return {count(Kind::Unauthenticated), count(Kind::Session), count(Kind::EventStream)};
}

std::vector<std::shared_ptr<Connection>> ConnectionRegistry::snapshot() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Connection>> out;
  for (auto& [key, entry] : entries_) out.push_back(entry.connection);
  return out;
}

void ConnectionRegistry::clear() {
  std::unordered_map<Connection*, Entry> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(entries_);
  }
}

}  // namespace trackweld::serve
