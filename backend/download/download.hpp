#pragma once
// First-launch provisioning: fetch the pinned ffmpeg/ffprobe archive over HTTPS, check its SHA-256,
// install both executables where the tool lookup finds them, and report progress along the way.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/cancel_signal.hpp"

namespace trackweld::download {

enum class DownloadErrorKind { NoInternet, ServerUnavailable, Corrupted, DiskFull, PermissionDenied, Other };

// "noInternet", "serverUnavailable", "corrupted", "diskFull", "permissionDenied", "other".
std::string_view download_error_kind_text(DownloadErrorKind kind);

struct DownloadError {
  DownloadErrorKind kind = DownloadErrorKind::Other;
  std::string message;

  // Compact {"kind":"...","message":"..."}: the UI reads both back from the command's error message.
  std::string to_json_text() const;
  bool operator==(const DownloadError&) const = default;
};

template <class T>
using DownloadResult = std::expected<T, DownloadError>;

inline std::unexpected<DownloadError> download_fail(DownloadErrorKind kind, std::string message) {
  return std::unexpected<DownloadError>(DownloadError{kind, std::move(message)});
}

// Which archive this build installs: where it lives, its SHA-256 (64 lowercase hex) and its size in bytes.
struct ArchivePin {
  std::string url;
  std::string sha256;
  std::uint64_t size_bytes = 0;
};

// The build's pin with the run-time overrides TRACKWELD_FFMPEG_ARCHIVE_URL, TRACKWELD_FFMPEG_ARCHIVE_SHA256
// and TRACKWELD_FFMPEG_ARCHIVE_SIZE applied (mirrors, air-gapped sites, tests). A digest that is not 64
// hexadecimal characters or a size that is not a positive integer is refused: the check is never skipped.
DownloadResult<ArchivePin> archive_pin_from_environment();

struct DownloadSettings {
  ArchivePin pin;
  // The whole request, from connecting to the last byte of the body.
  std::chrono::seconds request_timeout{300};
};

// Receives each progress payload ({"phase": ...}) in order.
using ProgressSink = std::function<void(const nlohmann::ordered_json& payload)>;

// Every step from the "started" event to "done": transfer, verification, extraction, installation.
// The cancel signal is honoured until verification begins.
DownloadResult<void> download_and_install(const DownloadSettings& settings, const CancelSignal& cancel,
                                          const ProgressSink& progress);

}  // namespace trackweld::download
