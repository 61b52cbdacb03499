#pragma once
// The whole command surface: a name, how its argument object is decoded, and what runs.
// Every transport (window, serve, invoke, tests) goes through the same table and Dispatcher.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "core/dialogs.hpp"
#include "core/events.hpp"
#include "core/json_decode.hpp"

namespace trackweld {

using Json = nlohmann::json;
using CommandResult = Result<nlohmann::ordered_json>;

// The reply of a command that answers with nothing but may fail: null, or the error.
inline CommandResult null_or_error(const Result<void>& outcome) {
  if (!outcome) return fail(outcome.error());
  return nlohmann::ordered_json(nullptr);
}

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
// Work is counted by holding a Hold: one is taken before the work is posted and goes with it, so the
// count drops however the work ends (finished, threw, or dropped unrun by a pool that stopped).
class BackgroundWork {
 public:
  class Hold {
   public:
    explicit Hold(BackgroundWork& work) : work_(&work) { work_->begin(); }
    Hold(Hold&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold() {
      if (work_) work_->end();
    }

   private:
    BackgroundWork* work_;
  };

  Hold hold() { return Hold(*this); }
  // Runs `work` on `executor`, counted until it returns.
  template <class Executor, class Work>
  void post(const Executor& executor, Work work) {
    boost::asio::post(executor, [hold = hold(), work = std::move(work)]() mutable { work(); });
  }
  // Waits until every piece of work has ended.
  void wait_idle();

 private:
  void begin();
  void end();

  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

enum class DispatchMode { OnPool, Synchronous };

// A command whose reply comes at once and names the work it started; the work ends with `event`, whose
// payload carries the same value under `id_key` as the reply.
struct CompletionEvent {
  std::string event;
  std::string id_key;
};

// Pool commands that share a lane run at most `max_running` at a time; the others wait in order without holding
// a pool worker, so commands that may take long (ffprobe on a slow disk) never take every worker from the rest.
struct CommandLane {
  std::string name;
  std::size_t max_running = 1;
};

// What a command needs from whoever runs it.
struct CommandTraits {
  CommandTraits() = default;
  CommandTraits(DispatchMode dispatch_mode) : mode(dispatch_mode) {}  // NOLINT: a mode alone is the common case
  // Synchronous: runs on the caller's thread, so it never queues behind pool workers that wait for it.
  DispatchMode mode = DispatchMode::OnPool;
  std::optional<CompletionEvent> finishes_with;
  // Asks the transport's dialog service (none in `invoke`).
  bool needs_dialog = false;
  std::optional<CommandLane> lane;

  static CommandTraits dialog() {
    CommandTraits traits;
    traits.needs_dialog = true;
    return traits;
  }
  static CommandTraits answers_now(std::string event, std::string id_key) {
    CommandTraits traits;
    traits.finishes_with = CompletionEvent{std::move(event), std::move(id_key)};
    return traits;
  }
};

struct BridgeRefusal {
  std::string text;
  bool operator==(const BridgeRefusal&) const = default;
};

// A command's reply: its value, its error, or the bridge's plain-text refusal.
using DispatchOutcome = std::variant<nlohmann::ordered_json, AppError, BridgeRefusal>;

using BoundCommand = std::function<CommandResult(CommandContext&)>;

// The JSON type of one argument key. Records decoded by their own decoders (a plan, a preset, the
// configuration) are "object" here: their inner keys belong to those decoders.
enum class ArgType { String, Boolean, Number, StringList, Object, ObjectList };
// "string", "boolean", "number", "string[]", "object", "object[]": the names the UI's table uses too.
std::string_view arg_type_name(ArgType type);

// One key a command accepts. The declared keys are the only ones accepted: a key outside them is refused,
// so the list printed for the UI (--print-contract) is what decoding takes.
struct ArgKey {
  std::string key;
  ArgType type;
  bool optional = false;
};

// A command's argument object: empty (`key` empty), one bare value under `key` ("paths", "url"), or a
// record under "args" with the keys `fields`.
struct ArgumentShape {
  std::string key;
  bool is_record = false;
  ArgType type = ArgType::Object;  // of the bare value
  std::vector<ArgKey> fields;      // of the record
  bool is_optional = false;        // the whole key may be left out (read as an empty record)
};

struct CommandRow {
  std::string name;
  DispatchMode mode = DispatchMode::OnPool;
  // Decodes the whole argument object; throws decode::DecodeError with a message naming the key.
  std::function<BoundCommand(const Json& argument_object)> bind;
  std::optional<CompletionEvent> finishes_with = std::nullopt;
  bool needs_dialog = false;
  ArgumentShape arguments = {};
  std::optional<CommandLane> lane = std::nullopt;
};

// A call decoded against the table, ready to run.
struct DecodedCommand {
  const CommandRow* row;
  BoundCommand command;
};
// What a request becomes before anything runs: a command to run, or the bridge's refusal.
using DecodedRequest = std::variant<DecodedCommand, BridgeRefusal>;

class CommandTable {
 public:
  void add(CommandRow row);
  // The row with the traits' mode and flags.
  void add(std::string name, std::function<BoundCommand(const Json&)> bind, const CommandTraits& traits);
  const CommandRow* find(std::string_view name) const;  // exact, case-sensitive
  std::vector<std::string> names() const;
  // The names at most `max_edits` single-byte edits (insert, delete, replace) from `name`, nearest first,
  // for the refusal of a name outside the table.
  std::vector<std::string> close_names(std::string_view name, std::size_t max_edits = 3) const;

  // A command without arguments: its argument object must be empty.
  void add_plain(std::string name, std::function<CommandResult(CommandContext&)> run, const CommandTraits& traits = {});

  // A command whose record travels under `key` ("args"), with the keys `fields`; decode(record) throws
  // decode::DecodeError.
  template <class Args>
  void add_keyed(std::string name, std::string key, std::vector<ArgKey> fields, std::function<Args(const Json&)> decode,
                 std::function<CommandResult(CommandContext&, Args)> run, const CommandTraits& traits = {}) {
    add_shaped<Args>(std::move(name), ArgumentShape{std::move(key), true, ArgType::Object, std::move(fields)},
                     std::move(decode), std::move(run), traits);
  }
  // The same, for a command that may also be called with no record at all: `decode` then gets an empty one.
  template <class Args>
  void add_optionally_keyed(std::string name, std::string key, std::vector<ArgKey> fields,
                            std::function<Args(const Json&)> decode,
                            std::function<CommandResult(CommandContext&, Args)> run, const CommandTraits& traits = {}) {
    add_shaped<Args>(std::move(name), ArgumentShape{std::move(key), true, ArgType::Object, std::move(fields), true},
                     std::move(decode), std::move(run), traits);
  }
  // A command that takes one bare value of `type` under `key` ("paths", "url").
  template <class Args>
  void add_keyed(std::string name, std::string key, ArgType type, std::function<Args(const Json&)> decode,
                 std::function<CommandResult(CommandContext&, Args)> run, const CommandTraits& traits = {}) {
    add_shaped<Args>(std::move(name), ArgumentShape{std::move(key), false, type, {}}, std::move(decode), std::move(run),
                     traits);
  }

 private:
  template <class Args>
  void add_shaped(std::string name, ArgumentShape shape, std::function<Args(const Json&)> decode,
                  std::function<CommandResult(CommandContext&, Args)> run, const CommandTraits& traits) {
    auto bind = [shape, decode, run](const Json& object) -> BoundCommand {
      const std::string& key = shape.key;
      auto it = object.find(key);
      const Json empty_record = Json::object();
      if (it == object.end() && !shape.is_optional) {
        throw decode::KeyedDecodeError(key, "missing required key `" + key + "`" + record_hint(shape, object));
      }
      const Json& value = it == object.end() ? empty_record : *it;
      std::shared_ptr<Args> args;
      try {
        args = std::make_shared<Args>(decode(value));
        if (shape.is_record && value.is_object()) refuse_undeclared_keys(value, shape.fields);
      } catch (const decode::DecodeError& e) {
        throw decode::KeyedDecodeError(key, e.what());
      }
      try {
        refuse_undeclared_keys(object, {ArgKey{key, shape.type}});
      } catch (const decode::DecodeError& e) {
        throw decode::DecodeError(e.what() + record_hint(shape, object));
      }
      return [run, args](CommandContext& context) { return run(context, std::move(*args)); };
    };
    CommandRow row{std::move(name),     traits.mode,      std::move(bind), traits.finishes_with,
                   traits.needs_dialog, std::move(shape), traits.lane};
    add(std::move(row));
  }
  // Throws decode::DecodeError for the first key of `object` that is not in `accepted`.
  static void refuse_undeclared_keys(const Json& object, const std::vector<ArgKey>& accepted);
  // When a record's keys were given at the top level of `object`: where they go, with an example
  // ("; the arguments go under `args`, for example {...}"); else nothing.
  static std::string record_hint(const ArgumentShape& shape, const Json& object);

  std::map<std::string, CommandRow, std::less<>> commands_;
};

// The argument object a command takes, written for people: {} | {"paths":string[]} |
// {"args":{"path":string,"title"?:string}} (a "?" after a key: it may be left out).
std::string argument_synopsis(const ArgumentShape& shape);

// The table as data for the other side of the bridge: per command its argument keys and types, how it
// runs and finishes, whether it needs a dialog.
nlohmann::ordered_json command_contract(const CommandTable& table);

// Decodes and runs commands. Decoding happens on the caller's thread before anything runs.
class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, CommandContext context);

  // Runs a request decoded by core/protocol. Calls done exactly once, on a pool thread (or the caller's
  // thread for refusals and synchronous commands).
  void run(DecodedRequest request, std::function<void(DispatchOutcome)> done);

  const CommandTable& table() const { return table_; }
  CommandContext& context() { return context_; }

 private:
  static DispatchOutcome run_guarded(const BoundCommand& command, CommandContext& context, const std::string& name);
  // Runs `job` on the pool now when its lane has room, else once an earlier one of the lane has ended.
  void run_in_lane(const CommandLane& lane, std::function<void()> job);

  const CommandTable& table_;
  CommandContext context_;
  // The lanes' bookkeeping is shared with the jobs in flight: a job hands its place on after its reply, when
  // the caller may already have let the dispatcher go.
  struct Lanes;
  std::shared_ptr<Lanes> lanes_;
};

}  // namespace trackweld
