#pragma once
// The pieces of the download, each with its own failure classification (see download.hpp).
#include <filesystem>
#include <string>
#include <system_error>

#include "download/download.hpp"

namespace trackweld::download {

// File operations: permission refused (or a read-only file system) -> permissionDenied; no space left ->
// diskFull; anything else -> other. The message is the system's text.
DownloadError file_error(const std::error_code& ec);
DownloadError file_error_from_errno(int errno_value);

// "404 Not Found", "503 Service Unavailable", "599 <unknown status code>".
std::string http_status_text(long code);

// Streams the archive at the pinned URL into archive_path, emitting "downloading" events; steps from the
// request to the closed archive file, including both cancellation points.
DownloadResult<void> fetch_archive(const DownloadSettings& settings, const std::filesystem::path& archive_path,
                                   const CancelSignal& cancel, const ProgressSink& progress);

// SHA-256 of the file read in 64 KiB blocks, as 64 lowercase hexadecimal characters.
DownloadResult<std::string> sha256_file_hex(const std::filesystem::path& path);

// Where the extracted executables are written, and the names they are installed under (for the log).
struct ExtractTargets {
  std::filesystem::path ffmpeg_file;
  std::filesystem::path ffprobe_file;
  std::filesystem::path ffmpeg_installed;
  std::filesystem::path ffprobe_installed;
};

// Writes every entry whose last name component is "ffmpeg"/"ffmpeg-*" or "ffprobe"/"ffprobe-*" to its
// target; every other entry is skipped. A later entry for the same target overwrites an earlier one.
DownloadResult<void> extract_tools(const std::filesystem::path& archive_path, const ExtractTargets& targets);

}  // namespace trackweld::download
