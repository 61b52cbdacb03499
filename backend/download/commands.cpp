#include "download/commands.hpp"
#include "core/json_decode.hpp"
#include "core/logging.hpp"
#include "download/download.hpp"
#include "download/download_steps.hpp"
#include "ffmpeg/tools.hpp"
#include "media/probe.hpp"

#include <filesystem>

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

// A delivered file's size and SHA-256 for the delivery report, read in 64 KiB blocks (memory stays flat however
// large the file); the path must name an existing regular file by its absolute path, as a probe's must.
CommandResult file_digest(const std::string& path) {
  if (auto file = media::require_probeable_file(path); !file) return fail(file.error());
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(AppError::other("cannot read the size of '" + path + "': " + ec.message()));
  auto digest = sha256_file_hex(path);
  if (!digest) return fail(AppError::other("cannot read '" + path + "': " + digest.error().message));
  return nlohmann::ordered_json{{"sizeBytes", size}, {"sha256", *digest}};
}

// Hashing reads a whole output; two at once keep the disk busy without starving the runs' own reads.
constexpr std::size_t max_digests_at_once = 2;
}  // namespace

void register_download_commands(CommandTable& table) {
  table.add_plain("start_ffmpeg_download", start_ffmpeg_download);
  table.add_plain("cancel_ffmpeg_download", cancel_ffmpeg_download);
  CommandTraits traits;
  traits.lane = CommandLane{"digest", max_digests_at_once};
  table.add_keyed<std::string>(
      "file_digest", "args", {{"path", ArgType::String}},
      [](const nlohmann::json& value) {
        decode::require_object(value, "args");
        return decode::required_string(value, "path");
      },
      [](CommandContext&, std::string path) { return file_digest(path); }, traits);
}

}  // namespace trackweld::download
