#pragma once
// Browser mode: the embedded UI and the command API over HTTP on loopback, guarded by a per-launch token.
#include <string>

#include "core/command_table.hpp"
#include "core/events.hpp"

namespace trackweld::platform {

struct ServeOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;  // 0: any free port
};

// Prints "TrackWeld is serving on http://HOST:PORT/?token=TOKEN" and serves until SIGINT/SIGTERM.
int run_serve(Dispatcher& dispatcher, EventBus& events, const ServeOptions& options);

}  // namespace trackweld::platform
