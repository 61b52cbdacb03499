#pragma once
// The open connections of `trackweld serve` and the budgets they count against. A connection that has not
// shown the token, one that has (the page's own, or a script's), and an event stream each have a budget of
// their own, so that clients without the token can never take the page's place: at a full budget the one
// that has waited longest of its kind is closed for the newcomer instead of the newcomer being refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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
// reply) and lets shutdown reach every one of them. The connections it returns to be closed are already
// left out of every count; the caller posts their stop().
class ConnectionRegistry {
 public:
  // A new connection, not yet trusted. With `limit` such connections open, the one waiting longest is
  // returned to be closed.
  std::shared_ptr<Connection> add_unauthenticated(std::shared_ptr<Connection> connection, std::size_t limit);

  struct Promotion {
    bool is_admitted = true;
    std::shared_ptr<Connection> to_close;  // the session idle longest, closed to make room
  };
  // The connection has shown the token. With `limit` sessions open the one idle longest makes room; when
  // every one of them is busy with a request the connection is not admitted.
  Promotion promote_to_session(Connection* connection, std::size_t limit);

  // A connection between requests (waiting for the next header) may be closed for a newcomer.
  void set_idle(Connection* connection, bool is_idle);

  // An event stream of `client`. The oldest stream of that client goes when it already has `client_limit`
  // (0: no limit of its own); then, with `total_limit` streams open, the oldest stream of the client holding
  // the most. Returns the streams to close.
  std::vector<std::shared_ptr<Connection>> add_event_stream(std::shared_ptr<Connection> stream, std::string client,
                                                            std::size_t client_limit, std::size_t total_limit);

  void remove(Connection* connection);
  // Connections of each kind, not counting those being closed.
  struct Counts {
    std::size_t unauthenticated = 0;
    std::size_t sessions = 0;
    std::size_t event_streams = 0;
  };
  Counts counts();
  std::vector<std::shared_ptr<Connection>> snapshot();
  void clear();

 private:
  enum class Kind { Unauthenticated, Session, EventStream };
  struct Entry {
    std::shared_ptr<Connection> connection;
    Kind kind = Kind::Unauthenticated;
    std::string client;  // event streams only
    std::uint64_t since = 0;  // when it was added or last turned idle: lower is longer ago
    bool is_idle = false;
    bool is_closing = false;
  };

  // Under mutex_: the entry of `kind` (idle ones only when asked) with the lowest `since`, if any.
  Entry* longest_waiting(Kind kind, bool idle_only, const std::string* client);
  std::size_t count(Kind kind) const;
  std::shared_ptr<Connection> close_entry(Entry& entry);

  std::mutex mutex_;
  std::unordered_map<Connection*, Entry> entries_;
  std::uint64_t clock_ = 0;
};

}  // namespace trackweld::serve
