#pragma once
// A request sent the way the window sends one (arguments already read from its message), for tests
// that call commands in process: the same protocol decoding and the same dispatcher as every transport.
#include <functional>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/protocol.hpp"

namespace trackweld::testing {

inline void start_request(Dispatcher& dispatcher, const std::string& name, const nlohmann::json& arguments,
                          std::function<void(DispatchOutcome)> done) {
  dispatcher.run(protocol::decode_read_request(dispatcher.table(), name, protocol::ReadArguments(arguments)),
                 std::move(done));
}

// Waits for the reply.
inline DispatchOutcome run_request(Dispatcher& dispatcher, const std::string& name, const nlohmann::json& arguments) {
  std::promise<DispatchOutcome> reply;
  auto future = reply.get_future();
  start_request(dispatcher, name, arguments,
                [&reply](DispatchOutcome outcome) { reply.set_value(std::move(outcome)); });
  return future.get();
}

}  // namespace trackweld::testing
