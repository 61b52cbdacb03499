#pragma once
// Runs commands through the real command table and dispatcher, the way every transport does, with
// a dialog service of the test's choosing, and captures log lines when asked.
#include <memory>
#include <string>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/logging.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

class CommandHarness {
 public:
  explicit CommandHarness(DialogService* dialogs = nullptr);
  ~CommandHarness();

  DispatchOutcome call(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The result; fails the test (and returns null) on an error or refusal.
  nlohmann::ordered_json ok(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The error; fails the test on a result or refusal.
  AppError error(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());

 private:
  CommandTable table_;
  AppState state_;
  EventBus events_;
  NoDialogs no_dialogs_{"no dialog can be shown here (no window)"};
  boost::asio::thread_pool pool_{2};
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
