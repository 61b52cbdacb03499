/*
 * Installs ffmpeg and ffprobe from one pinned archive. archive_pin_from_environment settles which
 * archive is wanted, and download_and_install then runs the steps strictly in order: fetch into a
 * .tmp folder under the runtime folder, check the digest, extract, install. Each step returns a
 * DownloadResult, and the first failure ends the run and is handed up unchanged. The steps share
 * no state but the paths in .tmp, so a file there may come from an earlier run. Progress goes out
 * as phase events; a failure is reported by the return value alone.
 */
#include "download/download.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "core/logging.hpp"
#include "download/download_steps.hpp"
#include "ffmpeg/tools.hpp"
#include "os/process.hpp"

#if !defined(TRACKWELD_FFMPEG_ARCHIVE_URL) || !defined(TRACKWELD_FFMPEG_ARCHIVE_SHA256) || \
    !defined(TRACKWELD_FFMPEG_ARCHIVE_SIZE)
#error "the build must pin the ffmpeg archive (TRACKWELD_FFMPEG_ARCHIVE_URL, _SHA256, _SIZE)"
#endif

namespace trackweld::download {

namespace {
// Used only in the closing log line. Nothing derives it from the pin, so it has to be changed by
// hand together with the pinned archive.
constexpr const char* version_label = "8.1";
}

std::string_view download_error_kind_text(DownloadErrorKind kind) {
  switch (kind) {
    case DownloadErrorKind::NoInternet: return "noInternet";
    case DownloadErrorKind::ServerUnavailable: return "serverUnavailable";
    case DownloadErrorKind::Corrupted: return "corrupted";
    case DownloadErrorKind::DiskFull: return "diskFull";
    case DownloadErrorKind::PermissionDenied: return "permissionDenied";
    case DownloadErrorKind::Other: return "other";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers that
  // check enum switches can report a new kind that lacks a text.
  return "other";
}

std::string DownloadError::to_json_text() const {
  nlohmann::ordered_json object;
  object["kind"] = download_error_kind_text(kind);
  object["message"] = message;
  // System messages and paths may hold bytes that are not UTF-8. With the replace handler these
  // become replacement characters; the default handler would throw while an error is being
  // reported.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---- the pinned archive ----

namespace {
// A variable set to the empty string counts as unset, so it cannot blank out the value pinned by
// the build.
std::optional<std::string> override_from(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// Lowercasing matters because verify_digest compares plain strings and sha256_file_hex produces
// lowercase: "AB..." would otherwise never match "ab...".
std::optional<std::string> lowercase_sha256(std::string text) {
  if (text.size() != 64) return std::nullopt;
  for (char& c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::optional<std::uint64_t> positive_size(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "1024" gives 1024, while "1024 MB" stops after the digits and
  // is refused. A sign, a leading space, an empty text or a number beyond 64 bits fails too.
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}
}  // namespace

// The three overrides are independent. Setting only the URL, for a mirror, keeps the built-in
// digest and size, so the mirror must serve the very same bytes.
DownloadResult<ArchivePin> archive_pin_from_environment() {
  const std::string url = override_from("TRACKWELD_FFMPEG_ARCHIVE_URL").value_or(TRACKWELD_FFMPEG_ARCHIVE_URL);
  const std::string digest = override_from("TRACKWELD_FFMPEG_ARCHIVE_SHA256").value_or(TRACKWELD_FFMPEG_ARCHIVE_SHA256);
  const std::string size = override_from("TRACKWELD_FFMPEG_ARCHIVE_SIZE").value_or(TRACKWELD_FFMPEG_ARCHIVE_SIZE);
  if (url.empty()) return download_fail(DownloadErrorKind::Other, "No ffmpeg archive URL is configured for this build");
  auto sha256 = lowercase_sha256(digest);
  if (!sha256) {
    return download_fail(DownloadErrorKind::Other,
                         "The pinned ffmpeg archive digest is not a SHA-256 digest (64 hexadecimal characters): \"" +
                             digest + "\"");
  }
  auto size_bytes = positive_size(size);
  if (!size_bytes) {
    return download_fail(DownloadErrorKind::Other,
                         "The pinned ffmpeg archive size is not a positive number of bytes: \"" + size + "\"");
  }
  return ArchivePin{url, *sha256, *size_bytes};
}

// ---- the steps ----

namespace {

// Turns the tool lookup's own error type into a DownloadError of kind Other, keeping its message.
DownloadResult<std::filesystem::path> runtime_folder() {
  auto runtime = ffmpeg::runtime_dir();
  if (!runtime) return download_fail(DownloadErrorKind::Other, runtime.error().message());
  return *runtime;
}

DownloadResult<void> ensure_temp_folder(const std::filesystem::path& folder) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) == 0) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    DownloadError error = file_error(ec);
    // Only the text gains the prefix; the kind chosen by file_error stays, so a full disk is still
    // reported as diskFull.
    error.message = "I/O error: " + error.message;
    return std::unexpected(error);
  }
  return {};
}

DownloadResult<void> verify_digest(const std::filesystem::path& archive, const std::string& expected) {
  auto actual = sha256_file_hex(archive);
  if (!actual) return std::unexpected(actual.error());
  if (*actual == expected) return {};
  TW_ERROR(log_targets::download, "SHA-256 mismatch: expected=" + expected + " actual=" + *actual);
  return download_fail(DownloadErrorKind::Corrupted, "SHA-256 mismatch: expected " + expected + ", got " + *actual);
}

// Makes one extracted executable runnable. `shown` is the name it is installed under.
DownloadResult<void> prepare_executable(const std::filesystem::path& file, const std::filesystem::path& shown) {
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0) {
    return download_fail(DownloadErrorKind::Corrupted, "Expected binary not found after extraction: " + shown.string());
  }
  // Extraction is not relied on for permission bits: the mode is set here for both tools, before
  // they are moved into place.
  if (::chmod(file.c_str(), 0755) != 0) return std::unexpected(file_error_from_errno(errno));
#ifdef __APPLE__
  // Gatekeeper would refuse a downloaded, unsigned tool; both steps are best effort.
  os::run_and_capture("/usr/bin/xattr", {"-d", "com.apple.quarantine", file.string()}, std::chrono::seconds(60));
  // The identity "-" asks for an ad hoc signature, which needs no certificate. The result is
  // ignored, so a failure here does not stop the installation.
  os::run_and_capture("/usr/bin/codesign", {"-s", "-", file.string()}, std::chrono::seconds(60));
#endif
  return {};
}

// Extracts into the temporary folder and moves both tools into place only once both are ready, so a bad
// archive never replaces a working ffmpeg and a running ffmpeg is never truncated under its feet.
DownloadResult<void> extract_and_install(const std::filesystem::path& archive, const std::filesystem::path& temp_folder,
                                         const ProgressSink& progress) {
  progress({{"phase", "extracting"}});
  auto runtime = runtime_folder();
  if (!runtime) return std::unexpected(runtime.error());
  // Staged files carry the installed file names but sit in the temporary folder. That folder lies
  // under the runtime folder, which lets the later step be a rename, not a copy.
  ExtractTargets targets{temp_folder / ffmpeg::downloaded_ffmpeg_path(*runtime).filename(),
                         temp_folder / ffmpeg::downloaded_ffprobe_path(*runtime).filename(),
                         ffmpeg::downloaded_ffmpeg_path(*runtime), ffmpeg::downloaded_ffprobe_path(*runtime)};
  auto remove_staged = [&targets] {
    std::error_code ignored;
    std::filesystem::remove(targets.ffmpeg_file, ignored);
    std::filesystem::remove(targets.ffprobe_file, ignored);
  };
  remove_staged();  // a leftover from an earlier attempt must not stand in for a missing entry

  // The lambda gives the steps a single way out, so the cleanup after it runs on success and on
  // every early return.
  auto result = [&]() -> DownloadResult<void> {
    if (auto extracted = extract_tools(archive, targets); !extracted) return extracted;
    progress({{"phase", "finalizing"}});
    if (auto ready = prepare_executable(targets.ffmpeg_file, targets.ffmpeg_installed); !ready) return ready;
    if (auto ready = prepare_executable(targets.ffprobe_file, targets.ffprobe_installed); !ready) return ready;
    std::error_code ec;
    std::filesystem::rename(targets.ffprobe_file, targets.ffprobe_installed, ec);
    // The second rename runs only if the first succeeded, so ec holds the first failure. Each
    // rename replaces its target in one step, and a process already running the old file keeps it.
    if (!ec) std::filesystem::rename(targets.ffmpeg_file, targets.ffmpeg_installed, ec);
    if (ec) return std::unexpected(file_error(ec));
    return {};
  }();
  // After a success both staged names are already gone, and removing a missing file is not an
  // error.
  remove_staged();
  return result;
}

}  // namespace

DownloadResult<void> download_and_install(const DownloadSettings& settings, const CancelSignal& cancel,
                                          const ProgressSink& progress) {
  // Sent before any check, so even a run that fails at once has announced itself. The total here
  // is the pinned size; the downloading events carry the total learnt from the server.
  progress({{"phase", "started"}, {"totalBytes", settings.pin.size_bytes}});
  auto runtime = runtime_folder();
  if (!runtime) return std::unexpected(runtime.error());
  const std::filesystem::path temp_folder = *runtime / ".tmp";
  if (auto ready = ensure_temp_folder(temp_folder); !ready) return ready;
  const std::filesystem::path archive = temp_folder / "sidecars.zip";

  if (auto fetched = fetch_archive(settings, archive, cancel, progress); !fetched) return fetched;
  // From here on the work is local and short: it runs to its end.
  progress({{"phase", "verifying"}});
  // The digest is checked before the archive is opened for extraction. On a mismatch the file
  // stays in the temporary folder, and the next fetch truncates it.
  if (auto verified = verify_digest(archive, settings.pin.sha256); !verified) return verified;
  if (auto installed = extract_and_install(archive, temp_folder, progress); !installed) return installed;

  std::error_code ignored;
  // The tools are installed by now, so failing to delete the archive does not turn the run into an
  // error.
  std::filesystem::remove(archive, ignored);
  progress({{"phase", "done"}});
  TW_INFO(log_targets::download, std::string("ffmpeg ") + version_label + " installed to " + runtime->string());
  return {};
}

}  // namespace trackweld::download
