#include "invoke/invoke.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include "core/cancel_signal.hpp"
#include "core/protocol.hpp"
#include "os/shutdown_signals.hpp"

namespace trackweld::invoke {

namespace {
void write_line(FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// Waits until `done` is raised or a shutdown signal arrives; returns the signal number or 0.
int wait_for_done_or_signal(CancelSignal& done) {
  int signal_fd = os::shutdown_signal_fd();
  while (!done.is_raised()) {
    pollfd fds[2] = {{done.wait_fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}};
    int ready = ::poll(fds, signal_fd >= 0 ? 2 : 1, -1);
    if (ready < 0) continue;
    if (signal_fd >= 0 && (fds[1].revents & POLLIN)) {
      signalfd_siginfo info{};
      if (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        return static_cast<int>(info.ssi_signo);
    }
  }
  return 0;
}

// For a command that answers at once and finishes with an event: raises `finished` once that event has
// come for the id the reply names, whichever of the two arrives first.
class CompletionWatch {
 public:
  explicit CompletionWatch(std::optional<CompletionEvent> completion) : completion_(std::move(completion)) {}

  void on_event(const std::string& name, const nlohmann::ordered_json& payload) {
    if (!completion_ || name != completion_->event) return;
    std::string id = payload.value(completion_->id_key, std::string());
    std::lock_guard lock(mutex_);
    if (!id_) {
      finished_ids_.emplace_back(id, payload);
    } else if (*id_ == id) {
      payload_ = payload;
      finished.raise();
    }
  }

  // True when the reply names what to wait for.
  bool on_reply(const nlohmann::ordered_json& reply) {
    if (!completion_ || !reply.is_object()) return false;
    auto id = reply.find(completion_->id_key);
    if (id == reply.end() || !id->is_string()) return false;
    std::lock_guard lock(mutex_);
    id_ = id->get<std::string>();
    for (const auto& [seen, payload] : finished_ids_) {
      if (seen == *id_) {
        payload_ = payload;
        finished.raise();
      }
    }
    return true;
  }

  // A run that ended with an operation failed or cancelled did not do what was asked: exit 1, as for an
  // error, with the result on stdout as always. Skipped operations count as done.
  bool work_failed() {
    std::lock_guard lock(mutex_);
    if (!payload_ || !payload_->is_object()) return false;
    auto summary = payload_->find("summary");
    if (summary == payload_->end() || !summary->is_object()) return false;
    auto count = [&](const char* key) {
      auto it = summary->find(key);
      return it != summary->end() && it->is_number() && it->get<double>() > 0;
    };
    return count("failed") || count("cancelled");
  }

  CancelSignal finished;

 private:
  std::optional<CompletionEvent> completion_;
  std::mutex mutex_;
  std::optional<std::string> id_;
  std::optional<nlohmann::ordered_json> payload_;  // of the completion
  std::vector<std::pair<std::string, nlohmann::ordered_json>>
      finished_ids_;  // completions seen before the id was known
};
}  // namespace

int run_invoke(app::Application& application, const InvokeOptions& options) {
  Dispatcher& dispatcher = application.dispatcher();
  const CommandRow* row = dispatcher.table().find(options.command);
  CompletionWatch completion(row ? row->finishes_with : std::nullopt);
  std::mutex stderr_mutex;

  int subscription =
      application.events().subscribe([&](const std::string& name, const nlohmann::ordered_json& payload) {
        if (options.print_events) {
          nlohmann::ordered_json line;
          line["event"] = name;
          line["payload"] = payload;
          std::lock_guard lock(stderr_mutex);
          write_line(stderr, protocol::safe_dump(line));
        }
        completion.on_event(name, payload);
      });

  CancelSignal replied;
  DispatchOutcome outcome = BridgeRefusal{""};
  dispatcher.run(protocol::decode_request(dispatcher.table(), options.command, options.arguments_text.value_or("{}")),
                 [&](DispatchOutcome reply) {
                   outcome = std::move(reply);
                   replied.raise();
                 });
  int signal_number = wait_for_done_or_signal(replied);

  int exit_code = 0;
  if (signal_number == 0) {
    const protocol::Reply reply = protocol::make_reply(outcome);
    switch (reply.kind) {
      case protocol::ReplyKind::Value:
        write_line(stdout, reply.body);
        if (completion.on_reply(std::get<nlohmann::ordered_json>(outcome))) {
          signal_number = wait_for_done_or_signal(completion.finished);
          if (signal_number == 0 && completion.work_failed()) exit_code = 1;
        }
        break;
      case protocol::ReplyKind::Error:
        write_line(stdout, reply.body);
        exit_code = 1;
        break;
      case protocol::ReplyKind::Refusal: {
        std::lock_guard lock(stderr_mutex);
        write_line(stderr, reply.body);
        exit_code = 2;
        break;
      }
    }
  }
  // On a signal, shutdown cancels the running execution or download and waits for it to clean up.
  application.shutdown();
  application.events().unsubscribe(subscription);
  if (signal_number != 0) return 128 + signal_number;
  return exit_code;
}

}  // namespace trackweld::invoke
