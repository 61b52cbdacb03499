#pragma once
// Runs commands through a real command table and dispatcher, the way every transport does (support/command_wiring),
// with a dialog service of the test's choosing, and captures log lines when asked.
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/logging.hpp"
#include "support/command_wiring.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

class CommandHarness : public CommandWiring {
 public:
  explicit CommandHarness(DialogService* dialogs = nullptr) : CommandWiring({{}, dialogs}) {}
  explicit CommandHarness(CommandHarnessOptions options) : CommandWiring(std::move(options)) {}

  // The result; fails the test (and returns null) on an error or refusal.
  nlohmann::ordered_json ok(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The error; fails the test on a result or refusal.
  AppError error(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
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
