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
  // A connection that does not finish its request header in time is closed (slow or idle clients).
  std::chrono::seconds header_timeout{30};
  std::chrono::seconds body_timeout{120};
  std::chrono::seconds write_timeout{30};
  std::chrono::seconds event_keep_alive{15};
  // An event stream whose client stops reading is dropped once this much is waiting for it.
  std::size_t event_backlog_bytes = 8 * 1024 * 1024;
  std::size_t max_connections = 256;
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
