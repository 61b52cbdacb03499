#pragma once
// Runs commands through a real command table and dispatcher, the way every transport does: one state, one
// event bus, a dialog service of the test's choosing and a pool, wired as the application wires them.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/logging.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

struct CommandHarnessOptions {
  // Fills the table; when empty, the table holds every command of the application.
  std::function<void(CommandTable&)> commands;
  // Answers the commands' dialogs; when null, none can be shown (as without a window).
  DialogService* dialogs = nullptr;
  // The pool's threads, on which asynchronous commands and the lanes' jobs run.
  std::size_t threads = 2;
};

class CommandHarness {
 public:
  explicit CommandHarness(DialogService* dialogs = nullptr);
  explicit CommandHarness(CommandHarnessOptions options);
  // Waits for the pool's work.
  ~CommandHarness();
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  DispatchOutcome call(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The same call answered by other dialogs, on the same table, state and pool.
  DispatchOutcome call_with(DialogService& dialogs, const std::string& name,
                            const nlohmann::json& arguments = nlohmann::json::object());
  // Sends the request and returns at once; `done` gets the reply (on a pool thread, or here).
  void start(const std::string& name, const nlohmann::json& arguments, std::function<void(DispatchOutcome)> done);
  // The result; fails the test (and returns null) on an error or refusal.
  nlohmann::ordered_json ok(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The error; fails the test on a result or refusal.
  AppError error(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());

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

// Caps the size of files this process may write, as a full disk would, for the object's life.
// Writes past the cap fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();

 private:
  std::uint64_t previous_soft_limit_;
  void (*previous_handler_)(int);
};

}  // namespace trackweld::testing
