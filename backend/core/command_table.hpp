#pragma once
// The whole command surface: a name, how its argument object is decoded, and what runs.
// Every transport (window, serve, invoke, tests) goes through the same table and Dispatcher.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "core/events.hpp"
#include "core/json_decode.hpp"
#include "core/dialogs.hpp"

namespace trackweld {

using Json = nlohmann::json;
using CommandResult = Result<nlohmann::ordered_json>;

struct CommandContext {
  AppState& state;
  EventBus& events;
  DialogService& dialogs;
  // The runtime's executor, for work that outlives the command (a plan's runner).
  boost::asio::any_io_executor executor;
  // Work started on the executor registers here so shutdown can wait for it (see BackgroundWork).
  class BackgroundWork& background;
};

// Counts work started on the pool that a command does not wait for, so shutdown can cancel and await it.
class BackgroundWork {
 public:
  void begin();
  void end();
  // Waits until every begun piece of work has ended.
  void wait_idle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

enum class DispatchMode { OnPool, Synchronous };

struct BridgeRefusal {
  std::string text;
  bool operator==(const BridgeRefusal&) const = default;
};

// A command's reply: its value, its error, or the bridge's plain-text refusal.
using DispatchOutcome = std::variant<nlohmann::ordered_json, AppError, BridgeRefusal>;

using BoundCommand = std::function<CommandResult(CommandContext&)>;

struct CommandRow {
  std::string name;
  DispatchMode mode = DispatchMode::OnPool;
  // Decodes the whole argument object; throws decode::DecodeError with a message naming the key.
  std::function<BoundCommand(const Json& argument_object)> bind;
};

class CommandTable {
 public:
  void add(CommandRow row);
  const CommandRow* find(std::string_view name) const;  // exact, case-sensitive
  std::vector<std::string> names() const;

  // A command without arguments.
  void add_plain(std::string name, std::function<CommandResult(CommandContext&)> run,
                 DispatchMode mode = DispatchMode::OnPool);

  // A command whose record travels under `key` ("args", or "paths"/"url" for the two bare-value commands).
  // decode(value) throws decode::DecodeError.
  template <class Args>
  void add_keyed(std::string name, std::string key, std::function<Args(const Json&)> decode,
                 std::function<CommandResult(CommandContext&, Args)> run, DispatchMode mode = DispatchMode::OnPool) {
    add(CommandRow{name, mode, [key, decode, run](const Json& object) -> BoundCommand {
                      auto it = object.find(key);
                      if (it == object.end()) throw decode::KeyedDecodeError(key, "missing required key `" + key + "`");
                      std::shared_ptr<Args> args;
                      try {
                        args = std::make_shared<Args>(decode(*it));
                      } catch (const decode::DecodeError& e) {
                        throw decode::KeyedDecodeError(key, e.what());
                      }
                      return [run, args](CommandContext& context) { return run(context, std::move(*args)); };
                    }});
  }

 private:
  std::map<std::string, CommandRow, std::less<>> commands_;
};

// Decodes and runs commands. Decoding happens on the caller's thread before anything runs.
class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, CommandContext context) : table_(table), context_(context) {}

  // Calls done exactly once, on a pool thread (or the caller's thread for refusals and synchronous commands).
  void dispatch(const std::string& name, const Json& argument_object, std::function<void(DispatchOutcome)> done);
  // Same, waiting for the reply.
  DispatchOutcome dispatch_and_wait(const std::string& name, const Json& argument_object);

  // Parses the argument text first: a text that is not a JSON object is refused like any undecodable arguments.
  void dispatch_text(const std::string& name, std::string_view argument_text, std::function<void(DispatchOutcome)> done);

  CommandContext& context() { return context_; }

 private:
  std::variant<BoundCommand, BridgeRefusal> bind(const std::string& name, const Json& argument_object) const;
  static DispatchOutcome run_guarded(const BoundCommand& command, CommandContext& context, const std::string& name);

  const CommandTable& table_;
  CommandContext context_;
};

}  // namespace trackweld
