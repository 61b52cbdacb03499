#include "core/text.hpp"
#include "ffmpeg/commands.hpp"
#include "ffmpeg/tools.hpp"
#include "os/process.hpp"

namespace trackweld::ffmpeg {

namespace {

FfmpegStatus cached_or_refreshed_status(AppState& state) {
  if (auto cached = state.cached_ffmpeg_status.get()) return *cached;
  FfmpegStatus status = refresh_ffmpeg_status(state);
  state.cached_ffmpeg_status.set(status);
  return status;
}

// Proves the picked file is an ffmpeg before anything in the state changes.
Result<void> check_picked_binary(const std::string& path, const CancelSignal& stopping) {
  auto run = os::run_and_capture(path, {"-version"}, os::CaptureLimits{version_check_deadline, stopping.wait_fd()});
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    return fail(AppError::tool_unavailable("Picked binary could not be started: " + ec->message()));
  }
  auto& captured = std::get<os::CapturedRun>(run);
  if (captured.cancelled) {
    return fail(AppError::tool_unavailable("Picked binary was not checked: the program is shutting down"));
  }
  if (captured.timed_out) {
    return fail(AppError::tool_unavailable("Picked binary did not answer -version within " +
                                           seconds_text(version_check_deadline) + " and was stopped"));
  }
  if (!os::exited_cleanly(captured.status)) {
    return fail(AppError::tool_unavailable("Picked binary -version " + ending_text(captured.status)));
  }
  if (!captured.stdout_text.starts_with("ffmpeg version")) {
    return fail(AppError::tool_unavailable("Picked binary does not appear to be ffmpeg"));
  }
  return {};
}

// The page hands over the dialog's title in the language it shows; a call without one (`invoke`) gets this.
constexpr std::string_view default_pick_title = "Select ffmpeg binary";

struct PickArgs {
  std::optional<std::string> title;
};

// `{"args": {"title": "..."}}`, or no record at all; a title that is not text is refused.
PickArgs decode_pick_args(const Json& record) {
  decode::require_object(record, "args");
  return PickArgs{decode::optional_string(record, "title")};
}

CommandResult pick_custom_ffmpeg_path(CommandContext& context, PickArgs args) {
  OpenFileRequest request;
  const std::string_view given = args.title ? text::trim(*args.title) : std::string_view();
  request.title = std::string(given.empty() ? default_pick_title : given);
  request.purpose = DialogPurpose::Ffmpeg;
  auto chosen = context.dialogs.open_files(request);
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return nullptr;
  const std::string path = chosen->front();
  if (auto checked = check_picked_binary(path, context.state.stopping); !checked) return fail(checked.error());
  context.state.custom_ffmpeg_path.set(path);
  context.state.cached_ffmpeg_status.set(std::nullopt);
  context.state.cached_ffmpeg_status.set(refresh_ffmpeg_status(context.state));
  return path;
}

}  // namespace

void register_status_commands(CommandTable& table) {
  table.add_plain("get_ffmpeg_status", [](CommandContext& context) -> CommandResult {
    return cached_or_refreshed_status(context.state).to_json();
  });
  table.add_optionally_keyed<PickArgs>("pick_custom_ffmpeg_path", "args", {{"title", ArgType::String, true}},
                                       decode_pick_args, pick_custom_ffmpeg_path, CommandTraits::dialog());
}

void run_startup_task(AppState& state) {
  FfmpegStatus status = refresh_ffmpeg_status(state);
  // A download or a pick that finished while this check ran stored a newer status; keep it.
  state.cached_ffmpeg_status.with([&status](std::optional<FfmpegStatus>& cached) {
    if (!cached) cached = std::move(status);
  });
}

}  // namespace trackweld::ffmpeg
