#include "invoke/invoke.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include "core/cancel_signal.hpp"
#include "os/shutdown_signals.hpp"

namespace trackweld::app {

namespace {
void write_line(FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// Waits until `done` is raised or a shutdown signal arrives; returns the signal number or 0.
int wait_for_done_or_signal(CancelSignal& done) {
  int signal_fd = platform::shutdown_signal_fd();
  while (!done.is_raised()) {
    pollfd fds[2] = {{done.wait_fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}};
    int ready = ::poll(fds, signal_fd >= 0 ? 2 : 1, -1);
    if (ready < 0) continue;
    if (signal_fd >= 0 && (fds[1].revents & POLLIN)) {
      signalfd_siginfo info{};
      if (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    }
  }
  return 0;
}
}  // namespace

int run_invoke(Application& application, const InvokeOptions& options) {
  const bool waits_for_execution = options.command == "execute_plan";
  std::mutex stderr_mutex;
  CancelSignal execution_finished;
  std::mutex execution_id_mutex;
  std::optional<std::string> execution_id;
  std::vector<std::string> finished_ids;  // completions seen before the id was known

  int subscription = application.events().subscribe([&](const std::string& name, const nlohmann::ordered_json& payload) {
    if (options.print_events) {
      nlohmann::ordered_json line;
      line["event"] = name;
      line["payload"] = payload;
      std::lock_guard lock(stderr_mutex);
      write_line(stderr, line.dump());
    }
    if (waits_for_execution && name == "trackweld://execution-completed") {
      std::string id = payload.value("executionId", std::string());
      std::lock_guard lock(execution_id_mutex);
      if (execution_id ? *execution_id == id : true) {
        if (execution_id) execution_finished.raise();
        else finished_ids.push_back(id);
      }
    }
  });

  CancelSignal replied;
  DispatchOutcome outcome = BridgeRefusal{""};
  application.dispatcher().dispatch_text(options.command, options.arguments_text.value_or("{}"),
                                         [&](DispatchOutcome reply) {
                                           outcome = std::move(reply);
                                           replied.raise();
                                         });
  int signal_number = wait_for_done_or_signal(replied);

  int exit_code = 0;
  if (signal_number == 0) {
    if (auto* result = std::get_if<nlohmann::ordered_json>(&outcome)) {
      write_line(stdout, result->dump());
      if (waits_for_execution && result->contains("executionId")) {
        std::string id = (*result)["executionId"].get<std::string>();
        {
          std::lock_guard lock(execution_id_mutex);
          execution_id = id;
          for (const auto& seen : finished_ids) {
            if (seen == id) execution_finished.raise();
          }
        }
        signal_number = wait_for_done_or_signal(execution_finished);
      }
    } else if (auto* error = std::get_if<AppError>(&outcome)) {
      write_line(stdout, error->to_json().dump());
      exit_code = 1;
    } else {
      std::lock_guard lock(stderr_mutex);
      write_line(stderr, std::get<BridgeRefusal>(outcome).text);
      exit_code = 2;
    }
  }
  // On a signal, shutdown cancels the running execution or download and waits for it to clean up.
  application.shutdown();
  application.events().unsubscribe(subscription);
  if (signal_number != 0) return 128 + signal_number;
  return exit_code;
}

}  // namespace trackweld::app
