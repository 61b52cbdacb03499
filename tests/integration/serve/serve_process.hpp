#pragma once
// The real `trackweld serve --port 0`, started for a test with the test's HOME, and stopped (SIGTERM,
// then SIGKILL if it does not go) when the object goes.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "integration/serve/http_client.hpp"
#include "os/process.hpp"

namespace trackweld::testing {

class ServeProcess {
 public:
  explicit ServeProcess(const std::vector<std::string>& extra_args = {});
  ~ServeProcess();

  // The first line the server printed, and what it says.
  const std::string& address_line() const { return address_line_; }
  bool is_serving() const { return address_.has_value(); }
  unsigned short port() const { return address_ ? address_->port : 0; }
  const std::string& token() const { return address_->token; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }

  // Sends SIGTERM and waits (bounded) for the exit; none when it had to be killed.
  std::optional<os::ExitStatus> terminate(std::chrono::seconds grace = std::chrono::seconds(15));
  // What the server wrote on stdout after its first line (read after it ended).
  std::string remaining_stdout();

 private:
  std::optional<os::ChildProcess> child_;
  std::string stdout_buffer_;
  std::string address_line_;
  std::optional<ServeAddress> address_;
};

}  // namespace trackweld::testing
