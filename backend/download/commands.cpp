/*
 * Runs the ffmpeg download as a command and lets a second command cancel it. The two meet in one
 * shared slot holding the running download's cancel signal: a filled slot means a download is in
 * progress, and cancelling raises the signal found there.
 */
#include "download/commands.hpp"
#include "core/logging.hpp"
#include "download/download.hpp"
#include "ffmpeg/tools.hpp"

namespace trackweld::download {

namespace {

// The error travels as JSON text inside the general error type.
AppError as_command_error(const DownloadError& error) { return AppError::other(error.to_json_text()); }

CommandResult start_ffmpeg_download(CommandContext& context) {
  auto cancel = std::make_shared<CancelSignal>();
  // Two downloads would write the same temporary archive and the same executables: the second is refused.
  const bool is_already_running = context.state.download_cancel.with([&](std::shared_ptr<CancelSignal>& slot) {
    // Testing and claiming the slot in one callback keeps two starts from both finding it empty.
    if (slot) return true;
    slot = cancel;
    return false;
  });
  if (is_already_running) {
    return fail(as_command_error(DownloadError{DownloadErrorKind::Other, "An ffmpeg download is already running"}));
  }

  const ProgressSink emit = [&context](const nlohmann::ordered_json& payload) {
    try {
      context.events.emit(event_names::ffmpeg_download_progress, payload);
    } catch (...) {
      // A listener that fails does not stop the download.
    }
  };
  DownloadResult<void> outcome = [&]() -> DownloadResult<void> {
    auto pin = archive_pin_from_environment();
    if (!pin) return std::unexpected(pin.error());
    return download_and_install(DownloadSettings{*pin}, *cancel, emit);
  }();

  context.state.download_cancel.with([&](std::shared_ptr<CancelSignal>& slot) {
    // Emptied after success and failure alike, so another download can start.
    if (slot == cancel) slot.reset();
  });
  if (!outcome) return fail(as_command_error(outcome.error()));
  // Reached only after a successful install, replacing the cached status.
  context.state.cached_ffmpeg_status.set(ffmpeg::refresh_ffmpeg_status(context.state));
  return nullptr;
}

CommandResult cancel_ffmpeg_download(CommandContext& context) {
  context.state.download_cancel.with([](std::shared_ptr<CancelSignal>& slot) {
    // With no download running this does nothing and still succeeds.
    if (slot) slot->raise();
  });
  return nullptr;
}

}  // namespace

void register_download_commands(CommandTable& table) {
  table.add_plain("start_ffmpeg_download", start_ffmpeg_download);
  table.add_plain("cancel_ffmpeg_download", cancel_ffmpeg_download);
}

}  // namespace trackweld::download
