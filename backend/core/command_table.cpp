#include "core/command_table.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "core/logging.hpp"
#include "core/protocol.hpp"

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

namespace {
// Levenshtein distance over bytes, or `limit + 1` once it is sure to pass `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t row_least = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      row_least = std::min(row_least, row[j]);
    }
    if (row_least > limit) return limit + 1;
  }
  return row[b.size()];
}
}  // namespace

std::vector<std::string> CommandTable::close_names(std::string_view name, std::size_t max_edits) const {
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const auto& [known, row] : commands_) {
    const std::size_t distance = edit_distance(name, known, max_edits);
    if (distance <= max_edits) found.emplace_back(distance, known);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& [distance, known] : found) out.push_back(std::move(known));
  return out;
}

void CommandTable::add(std::string name, std::function<BoundCommand(const Json&)> bind, const CommandTraits& traits) {
  add(CommandRow{
      std::move(name), traits.mode, std::move(bind), traits.finishes_with, traits.needs_dialog, {}, traits.lane});
}

void CommandTable::add_plain(std::string name, std::function<CommandResult(CommandContext&)> run,
                             const CommandTraits& traits) {
  add(
      std::move(name),
      [run](const Json& object) -> BoundCommand {
        refuse_undeclared_keys(object, {});
        return run;
      },
      traits);
}

void CommandTable::refuse_undeclared_keys(const Json& object, const std::vector<ArgKey>& accepted) {
  for (const auto& [key, value] : object.items()) {
    bool declared = false;
    for (const auto& arg : accepted) declared = declared || arg.key == key;
    if (declared) continue;
    std::string expected;
    for (const auto& arg : accepted) expected += (expected.empty() ? "`" : ", `") + arg.key + "`";
    if (accepted.empty()) throw decode::DecodeError("unknown field `" + key + "`, there are no fields");
    throw decode::DecodeError("unknown field `" + key + "`, expected " +
                              (accepted.size() == 1 ? expected : "one of " + expected));
  }
}

std::string CommandTable::record_hint(const ArgumentShape& shape, const Json& object) {
  if (!shape.is_record || !object.is_object()) return "";
  bool has_record_key = false;
  bool has_only_record_keys = true;
  for (const auto& [key, value] : object.items()) {
    const bool is_record_key =
        std::any_of(shape.fields.begin(), shape.fields.end(), [&](const ArgKey& arg) { return arg.key == key; });
    has_record_key = has_record_key || is_record_key;
    has_only_record_keys = has_only_record_keys && is_record_key;
  }
  if (!has_record_key) return "";
  // The caller's own keys wrapped, when that is short enough to read; else the record's shape.
  std::string example;
  if (has_only_record_keys) {
    example = "{\"" + shape.key + "\":" + object.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  }
  constexpr std::size_t longest_example = 160;
  if (example.empty() || example.size() > longest_example) example = argument_synopsis(shape);
  return "; the arguments go under `" + shape.key + "`, for example " + example;
}

std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::Boolean: return "boolean";
    case ArgType::Number: return "number";
    case ArgType::StringList: return "string[]";
    case ArgType::Object: return "object";
    case ArgType::ObjectList: return "object[]";
  }
  return "?";
}

std::string argument_synopsis(const ArgumentShape& shape) {
  if (shape.key.empty()) return "{}";
  const std::string key = "\"" + shape.key + "\"" + (shape.is_optional ? "?" : "");
  if (!shape.is_record) return "{" + key + ":" + std::string(arg_type_name(shape.type)) + "}";
  std::string fields;
  for (const auto& field : shape.fields) {
    if (!fields.empty()) fields += ",";
    fields += "\"" + field.key + "\"" + (field.optional ? "?" : "") + ":" + std::string(arg_type_name(field.type));
  }
  return "{" + key + ":{" + fields + "}}";
}

nlohmann::ordered_json command_contract(const CommandTable& table) {
  using ordered_json = nlohmann::ordered_json;
  // An optional key's type ends in "?", as in the UI's table.
  auto type_text = [](const ArgKey& arg) { return std::string(arg_type_name(arg.type)) + (arg.optional ? "?" : ""); };
  ordered_json commands = ordered_json::object();
  for (const auto& name : table.names()) {
    const CommandRow& row = *table.find(name);
    ordered_json arguments = ordered_json::object();
    const ArgumentShape& shape = row.arguments;
    if (shape.is_record) {
      ordered_json fields = ordered_json::object();
      for (const auto& field : shape.fields) fields[field.key] = type_text(field);
      // A record that may be left out is written as its key with a "?", as the UI's table writes it.
      arguments[shape.key + (shape.is_optional ? "?" : "")] = std::move(fields);
    } else if (!shape.key.empty()) {
      arguments[shape.key] = arg_type_name(shape.type);
    }
    ordered_json entry{{"arguments", std::move(arguments)},
                       {"runs", row.mode == DispatchMode::Synchronous ? "synchronous" : "pool"}};
    if (row.finishes_with) {
      entry["finishesWith"] = {{"event", row.finishes_with->event}, {"idKey", row.finishes_with->id_key}};
    }
    entry["needsDialog"] = row.needs_dialog;
    commands[name] = std::move(entry);
  }
  return commands;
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

void Dispatcher::run(DecodedRequest request, std::function<void(DispatchOutcome)> done) {
  if (auto* refusal = std::get_if<BridgeRefusal>(&request)) {
    done(std::move(*refusal));
    return;
  }
  auto decoded = std::get<DecodedCommand>(std::move(request));
  if (decoded.row->mode == DispatchMode::Synchronous) {
    done(run_guarded(decoded.command, context_, decoded.row->name));
    return;
  }
  auto job = [this, command = std::move(decoded.command), name = decoded.row->name, done = std::move(done)]() {
    done(run_guarded(command, context_, name));
  };
  if (decoded.row->lane) {
    run_in_lane(*decoded.row->lane, std::move(job));
    return;
  }
  boost::asio::post(context_.executor, std::move(job));
}

struct Dispatcher::Lanes {
  struct State {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };
  std::mutex mutex;
  std::map<std::string, State, std::less<>> states;

  static void post(const std::shared_ptr<Lanes>& lanes, const boost::asio::any_io_executor& executor,
                   const CommandLane& lane, std::function<void()> job) {
    boost::asio::post(executor, [lanes, executor, lane, job = std::move(job)]() {
      // The lane's place passes to the next waiting job however this one ends; a pool that is stopping still
      // runs what is posted, so no waiting job is left without its reply.
      struct Release {
        const std::shared_ptr<Lanes>& lanes;
        const boost::asio::any_io_executor& executor;
        const CommandLane& lane;
        ~Release() {
          std::function<void()> next;
          {
            std::lock_guard lock(lanes->mutex);
            State& state = lanes->states[lane.name];
            if (state.waiting.empty()) {
              --state.running;
              return;
            }
            next = std::move(state.waiting.front());
            state.waiting.pop_front();
          }
          post(lanes, executor, lane, std::move(next));
        }
      } release{lanes, executor, lane};
      job();
    });
  }
};

Dispatcher::Dispatcher(const CommandTable& table, CommandContext context)
    : table_(table), context_(context), lanes_(std::make_shared<Lanes>()) {}

void Dispatcher::run_in_lane(const CommandLane& lane, std::function<void()> job) {
  {
    std::lock_guard lock(lanes_->mutex);
    Lanes::State& state = lanes_->states[lane.name];
    if (state.running >= std::max<std::size_t>(lane.max_running, 1)) {
      state.waiting.push_back(std::move(job));
      return;
    }
    ++state.running;
  }
  Lanes::post(lanes_, context_.executor, lane, std::move(job));
}

}  // namespace trackweld
