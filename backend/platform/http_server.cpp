/*
 * Prints a notice to stderr and returns 1 without using its arguments.
 */
#include "platform/http_server.hpp"

#include <cstdio>

namespace trackweld::platform {

int run_serve(Dispatcher&, EventBus&, const ServeOptions&) {
  std::fprintf(stderr, "trackweld: serve mode is not built yet\n");
  return 1;
}

}  // namespace trackweld::platform
