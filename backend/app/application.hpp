#pragma once
// Start-up and the objects every transport shares: AppState, the event bus, the command table, the
// Asio pool and the dispatcher. Transports (window, serve, invoke) sit in front of the dispatcher.
#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "core/app_state.hpp"
#include "core/command_table.hpp"
#include "core/dialog_folders.hpp"
#include "core/dialogs.hpp"
#include "core/events.hpp"

namespace trackweld::app {

// How much of the log standard error shows. A script's one command keeps its stderr for warnings and
// errors unless TRACKWELD_LOG asks for more; the log file is the same either way.
enum class StderrLog { Everything, WarningsUnlessAsked };

// Step 1 and 2 of start-up: logging from TRACKWELD_LOG, then the boot line.
void start_logging(StderrLog stderr_log = StderrLog::Everything);

// Step 3, before any command runs: the runs that did not end (their process is gone) are cleaned up and
// told in the notice `take_interrupted_run` hands to the page (execution/run_journal_reader).
void finish_interrupted_runs();

class Application {
 public:
  explicit Application(std::size_t pool_threads = 8);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  AppState& state() { return state_; }
  EventBus& events() { return events_; }
  DialogSlot& dialogs() { return dialogs_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  const CommandTable& commands() const { return table_; }

  // Finds ffmpeg in the background and caches its status.
  void start_setup_task();
  // Cancels what still runs (executions, the download), waits for background work, stops the pool.
  void shutdown();

 private:
  AppState state_;
  EventBus events_;
  DialogSlot dialogs_{"no dialog can be shown here (no window)"};
  // What commands ask: the slot's dialogs, opened where the last choice of their purpose was made.
  RememberedFolders remembered_folders_;
  CommandTable table_;
  boost::asio::thread_pool pool_;
  BackgroundWork background_;
  std::unique_ptr<Dispatcher> dispatcher_;
  bool is_shut_down_ = false;
};

// The dialog folders kept in config.json.
RememberedFolders::Store config_folder_store();

// The whole command table.
void register_all_commands(CommandTable& table);

// The bridge as the page sees it, as JSON: {"commands": {name: {arguments, runs, finishesWith?, needsDialog}},
// "events": [names], "records": the plan's records (execution/plan_records.hpp)}. Printed by `trackweld
// --print-contract`; the UI's own table is checked against it.
nlohmann::ordered_json bridge_contract();

}  // namespace trackweld::app
