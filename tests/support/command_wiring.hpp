#pragma once
// A real command table and dispatcher, wired as the application wires them: one state, one event bus, a dialog
// service of the caller's choosing and a pool. Free of the test framework, so the fuzz targets wire theirs with
// it too; tests use CommandHarness (support/command_harness.hpp), which adds the checked calls.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "core/command_table.hpp"

namespace trackweld::testing {

struct CommandHarnessOptions {
  // Fills the table; when empty, the table holds every command of the application.
  std::function<void(CommandTable&)> commands;
  // Answers the commands' dialogs; when null, none can be shown (as without a window).
  DialogService* dialogs = nullptr;
  // The pool's threads, on which asynchronous commands and the lanes' jobs run.
  std::size_t threads = 2;
};

class CommandWiring {
 public:
  explicit CommandWiring(CommandHarnessOptions options = {});
  // Waits for the pool's work.
  ~CommandWiring();
  CommandWiring(const CommandWiring&) = delete;
  CommandWiring& operator=(const CommandWiring&) = delete;

  // Sends the request as the window sends one and waits for the reply.
  DispatchOutcome call(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The same call answered by other dialogs, on the same table, state and pool.
  DispatchOutcome call_with(DialogService& dialogs, const std::string& name,
                            const nlohmann::json& arguments = nlohmann::json::object());
  // Sends the request and returns at once; `done` gets the reply (on a pool thread, or here).
  void start(const std::string& name, const nlohmann::json& arguments, std::function<void(DispatchOutcome)> done);

  const CommandTable& table() const { return table_; }
  AppState& state() { return state_; }
  EventBus& events() { return events_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  // Waits for everything posted to the pool (it takes no more work afterwards).
  void join() { pool_.join(); }

 private:
  CommandTable table_;
  AppState state_;
  EventBus events_;
  NoDialogs no_dialogs_{"no dialog can be shown here (no window)"};
  DialogService& dialogs_;
  boost::asio::thread_pool pool_;
  BackgroundWork background_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace trackweld::testing
