#include "execution/commands.hpp"

#include <boost/asio/post.hpp>

#include "core/app_paths.hpp"
#include "core/logging.hpp"
#include "execution/plan.hpp"
#include "execution/runner.hpp"
#include "ffmpeg/tools.hpp"

namespace trackweld::execution {

namespace {

// A run leaves the registry as it ends, so that its cancel signal (and the descriptor it holds) goes with
// it. Only its own entry: a cancel that came first has taken it already, and a later run under the same id
// (accepted once this one had left) owns the entry then.
void forget_execution(AppState& state, const RunRequest& request) {
  state.executions.with([&](auto& executions) {
    auto it = executions.find(request.execution_id);
    if (it != executions.end() && it->second == request.cancel) executions.erase(it);
  });
}

CommandResult execute_plan(CommandContext& context, ExecutePlanArgs args) {
  ExecutionPlan& plan = args.plan;
  TW_INFO(log_targets::execution_commands, "execute_plan: id=" + plan.id +
                                               " operations=" + std::to_string(plan.operations.size()) +
                                               " simultaneous=" + std::to_string(plan.simultaneous_operations));
  if (plan.operations.empty()) return fail(AppError::other("plan has no operations"));

  auto ffmpeg = ffmpeg::resolve_ffmpeg(context.state.custom_ffmpeg_path.get());
  if (!ffmpeg) return fail(ffmpeg.error());

  // Outputs are checked with the ffprobe that passed its own check; without one the run goes on unchecked.
  std::optional<std::filesystem::path> ffprobe;
  if (auto resolved = ffmpeg::resolve_ffprobe(context.state.custom_ffmpeg_path.get())) {
    ffprobe = resolved->executable;
  } else {
    TW_WARN(log_targets::execution_commands, "outputs will not be checked: " + resolved.error().message());
  }

  // The run journal goes in the application data folder; without one the run goes on unjournaled.
  std::optional<std::filesystem::path> journal_folder;
  if (auto folder = app_config_dir()) {
    journal_folder = *folder / "runs";
  } else {
    TW_WARN(log_targets::execution_commands, "no run journal: " + folder.error().message());
  }

  auto cancel = std::make_shared<CancelSignal>();
  auto request = std::make_shared<RunRequest>(
      RunRequest{plan.id, std::move(plan.operations), ffmpeg->executable, cancel, std::move(ffprobe),
                 simultaneous_for(plan.simultaneous_operations), plan.existing_outputs, std::move(journal_folder)});
  // Registered before the runner starts, so a cancel that follows the reply always finds the entry. An id
  // already running is refused: a second run under it would leave the first one out of reach of a cancel.
  const bool registered = context.state.executions.with(
      [&](auto& executions) { return executions.try_emplace(request->execution_id, cancel).second; });
  if (!registered) return fail(AppError::other("a plan with this id is already running: " + plan.id));

  EventBus& events = context.events;
  AppState& state = context.state;
  // The entry goes before execution-completed is sent: whoever has seen that event and cancels is told that
  // no such execution runs.
  context.background.post(context.executor, [request, &events, &state] {
    run_plan(*request, events, [&] { forget_execution(state, *request); });
  });
  return nlohmann::ordered_json{{"executionId", request->execution_id}};
}

CommandResult cancel_execution(CommandContext& context, CancelExecutionArgs args) {
  TW_INFO(log_targets::execution_commands, "cancel_execution: id=" + args.execution_id);
  std::shared_ptr<CancelSignal> signal;
  context.state.executions.with([&](auto& executions) {
    if (auto it = executions.find(args.execution_id); it != executions.end()) {
      signal = std::move(it->second);
      executions.erase(it);
    }
  });
  if (!signal) return fail(AppError::execution_not_found(args.execution_id));
  // A runner that is just ending no longer listens; raising is then harmless.
  signal->raise();
  return nullptr;
}

}  // namespace

void register_commands(CommandTable& table) {
  // The reply names the execution at once; the run ends with execution-completed for that id.
  table.add_keyed<ExecutePlanArgs>("execute_plan", "args", {{"plan", ArgType::Object}}, decode_execute_plan_args,
                                   execute_plan,
                                   CommandTraits::answers_now(event_names::execution_completed, "executionId"));
  table.add_keyed<CancelExecutionArgs>("cancel_execution", "args", {{"executionId", ArgType::String}},
                                       decode_cancel_execution_args, cancel_execution);
}

}  // namespace trackweld::execution
