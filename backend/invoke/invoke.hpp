#pragma once
#include <optional>
#include <string>

#include "app/application.hpp"

namespace trackweld::invoke {

struct InvokeOptions {
  std::string command;
  std::optional<std::string> arguments_text;  // the JSON argument object; {} when absent
  bool print_events = false;
};

// Runs one command without a window. Result on stdout and 0; an error object on stdout and 1;
// the bridge's refusal on stderr and 2. A command that answers at once and finishes with an event
// (its table row says which) is waited for until that event comes; when that event's summary counts a
// failed or cancelled operation, the exit is 1 (the reply is still the result on stdout).
// SIGINT/SIGTERM cancel what runs and end the process cleanly (exit 130/143).
int run_invoke(app::Application& application, const InvokeOptions& options);

}  // namespace trackweld::invoke
