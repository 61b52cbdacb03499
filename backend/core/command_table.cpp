#include "core/command_table.hpp"

#include <boost/asio/post.hpp>
#include <future>

#include "core/logging.hpp"
#include "core/strict_json.hpp"

namespace trackweld {

void BackgroundWork::begin() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void BackgroundWork::end() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  idle_.notify_all();
}

void BackgroundWork::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

void CommandTable::add(CommandRow row) {
  auto name = row.name;
  commands_.insert_or_assign(std::move(name), std::move(row));
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, row] : commands_) out.push_back(name);
  return out;
}

void CommandTable::add_plain(std::string name, std::function<CommandResult(CommandContext&)> run, DispatchMode mode) {
  add(CommandRow{std::move(name), mode, [run](const Json&) -> BoundCommand { return run; }});
}

std::variant<BoundCommand, BridgeRefusal> Dispatcher::bind(const std::string& name, const Json& argument_object) const {
  const CommandRow* row = table_.find(name);
  if (!row) return BridgeRefusal{"command " + name + " not found"};
  if (!argument_object.is_object()) {
    return BridgeRefusal{"invalid args for command `" + name + "`: expected an object, got " +
                         decode::describe(argument_object)};
  }
  try {
    return row->bind(argument_object);
  } catch (const decode::KeyedDecodeError& e) {
    return BridgeRefusal{"invalid args `" + e.key() + "` for command `" + name + "`: " + e.what()};
  } catch (const decode::DecodeError& e) {
    return BridgeRefusal{"invalid args for command `" + name + "`: " + e.what()};
  } catch (const nlohmann::json::exception& e) {
    return BridgeRefusal{"invalid args for command `" + name + "`: " + AppError::from_json_exception(e).detail()};
  }
}

DispatchOutcome Dispatcher::run_guarded(const BoundCommand& command, CommandContext& context, const std::string& name) {
  // A command never takes the process down: whatever escapes it becomes an Other error.
  try {
    CommandResult result = command(context);
    if (result) return std::move(*result);
    return std::move(result.error());
  } catch (const nlohmann::json::exception& e) {
    return AppError::from_json_exception(e);
  } catch (const std::exception& e) {
    TW_ERROR(log_targets::vlog, "command " + name + " failed unexpectedly: " + e.what());
    return AppError::other(std::string("internal error in ") + name + ": " + e.what());
  } catch (...) {
    return AppError::other("internal error in " + name);
  }
}

void Dispatcher::dispatch(const std::string& name, const Json& argument_object,
                          std::function<void(DispatchOutcome)> done) {
  auto bound = bind(name, argument_object);
  if (auto* refusal = std::get_if<BridgeRefusal>(&bound)) {
    done(std::move(*refusal));
    return;
  }
  auto command = std::get<BoundCommand>(std::move(bound));
  const CommandRow* row = table_.find(name);
  if (row->mode == DispatchMode::Synchronous) {
    done(run_guarded(command, context_, name));
    return;
  }
  boost::asio::post(context_.executor, [this, command = std::move(command), name, done = std::move(done)]() {
    done(run_guarded(command, context_, name));
  });
}

void Dispatcher::dispatch_text(const std::string& name, std::string_view argument_text,
                               std::function<void(DispatchOutcome)> done) {
  Json object;
  if (argument_text.empty()) {
    object = Json::object();
  } else {
    // A key given twice is refused like any undecodable argument, not silently resolved to its last value.
    auto parsed = parse_strict_json(argument_text);
    if (!parsed) {
      if (!table_.find(name)) {
        done(BridgeRefusal{"command " + name + " not found"});
      } else if (parsed.error().starts_with("duplicate field")) {
        done(BridgeRefusal{"invalid args for command `" + name + "`: " + parsed.error()});
      } else {
        done(BridgeRefusal{"invalid args for command `" + name + "`: the arguments are not valid JSON"});
      }
      return;
    }
    object = std::move(*parsed);
  }
  dispatch(name, object, std::move(done));
}

DispatchOutcome Dispatcher::dispatch_and_wait(const std::string& name, const Json& argument_object) {
  std::promise<DispatchOutcome> promise;
  auto future = promise.get_future();
  dispatch(name, argument_object, [&promise](DispatchOutcome outcome) { promise.set_value(std::move(outcome)); });
  return future.get();
}

}  // namespace trackweld
