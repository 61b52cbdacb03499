#pragma once
// Browser mode: the embedded UI and the command API over HTTP on loopback, guarded by a per-launch token.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/command_table.hpp"
#include "core/dialogs.hpp"
#include "core/events.hpp"

namespace trackweld::serve {

struct ServeLimits {
  std::size_t header_bytes = 16 * 1024;
  // An execution plan of thousands of operations is large; this is far beyond any real one.
  std::size_t body_bytes = 64 * 1024 * 1024;
  // A connection that has shown the token and does not finish its next request header in time is closed
  // (slow or idle clients).
  std::chrono::seconds header_timeout{30};
  std::chrono::seconds body_timeout{120};
  // A connection that has not shown the token yet has this long for each whole request, header and body
  // (a client that sends a byte now and then is cut all the same).
  std::chrono::seconds unauthenticated_timeout{5};
  std::chrono::seconds write_timeout{30};
  std::chrono::seconds event_keep_alive{15};
  // An event stream whose client stops reading is dropped once more than this much waits for it in more
  // than `event_backlog_events` events: one event larger than the whole backlog still goes out to a client
  // that keeps reading.
  std::size_t event_backlog_bytes = 8 * 1024 * 1024;
  std::size_t event_backlog_events = 8;
  // Connections open at once, each kind on its own budget; at a full budget the one of that kind waiting
  // longest is closed for the newcomer (connection_registry.hpp). A session is a connection that has shown
  // the token; when every session is busy with a request a new one is refused (503).
  std::size_t max_unauthenticated_connections = 256;
  std::size_t max_sessions = 128;
  std::size_t max_event_streams = 64;
  // Event streams of one page (opened with the cookie, from one address): a page that reloads or a stream
  // the browser forgot to close gives way to the new one.
  std::size_t max_event_streams_per_page = 8;
};

struct ServeOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;  // 0: any free port
  // Readable when the server should stop. -1: the process's SIGINT/SIGTERM (shutdown_signal_fd()).
  int stop_fd = -1;
  // Told the address with its token once the server listens. Unset: the address is printed on stdout.
  std::function<void(const std::string& url)> on_listening;
  // When set, dialogs are asked of the page while the server runs (the slot is emptied when it stops).
  DialogSlot* dialogs = nullptr;
  ServeLimits limits;
};

// Prints "TrackWeld is serving on http://HOST:PORT/?token=TOKEN" and serves until SIGINT/SIGTERM.
// Returns 0 after a clean stop, 1 when it cannot listen.
int run_serve(Dispatcher& dispatcher, EventBus& events, const ServeOptions& options);

}  // namespace trackweld::serve
