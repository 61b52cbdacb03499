// The archive transfer: one HTTPS GET streamed straight to the temporary archive, in constant memory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "download/download_steps.hpp"

namespace trackweld::download {

namespace {

// Least number of new bytes between two progress events. With chunks of 16 KiB that is one event
// for every 16 chunks.
constexpr std::uint64_t progress_step_bytes = 256 * 1024;
constexpr long receive_buffer_bytes = 64 * 1024;
constexpr long max_redirects = 10;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// State shared by fetch_archive and the two curl callbacks, which receive it as a plain pointer.
// The pointers borrow objects that outlive the transfer. Curl learns from a callback only whether
// to stop, so the reason is left in failure or is_cancelled for fetch_archive to read afterwards.
struct Transfer {
  CURL* curl = nullptr;
  std::filesystem::path archive_path;
  const CancelSignal* cancel = nullptr;
  const ProgressSink* progress = nullptr;
  std::uint64_t pinned_size_bytes = 0;

  int fd = -1;
  bool is_body_started = false;
  bool is_cancelled = false;
  std::optional<DownloadError> failure;
  std::uint64_t total_bytes = 0;
  std::uint64_t received_bytes = 0;
  std::uint64_t last_reported_bytes = 0;

  void emit_downloading() const {
    (*progress)({{"phase", "downloading"}, {"receivedBytes", received_bytes}, {"totalBytes", total_bytes}});
  }
  // May be called repeatedly: the descriptor is reset to -1, so it is closed at most once.
  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

DownloadError archive_too_large(std::uint64_t pinned_size_bytes) {
  // Anything longer than the pinned archive cannot be it; stopping here keeps a runaway body off the disk.
  return DownloadError{DownloadErrorKind::Corrupted,
                       "The archive is larger than the expected " + std::to_string(pinned_size_bytes) + " bytes"};
}

// The final response has begun (or ended without a body): check its status, learn the total, open the file.
bool begin_body(Transfer& transfer) {
  // Set before any check, so the file is opened, and truncated, at most once per transfer.
  transfer.is_body_started = true;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    // A 503 is the server's trouble and becomes serverUnavailable; a 404 becomes other.
    auto kind = status >= 500 && status <= 599 ? DownloadErrorKind::ServerUnavailable : DownloadErrorKind::Other;
    transfer.failure = DownloadError{kind, "HTTP " + http_status_text(status)};
    return false;
  }
  curl_off_t stated_length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated_length);
  // Curl reports -1 when the server states no length; the pinned size then serves as the total for
  // progress.
  transfer.total_bytes = stated_length >= 0 ? static_cast<std::uint64_t>(stated_length) : transfer.pinned_size_bytes;
  // Checked before the file is opened, so a response that announces too much writes nothing.
  if (transfer.total_bytes > transfer.pinned_size_bytes) {
    transfer.failure = archive_too_large(transfer.pinned_size_bytes);
    return false;
  }
  transfer.fd = ::open(transfer.archive_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (transfer.fd < 0) {
    transfer.failure = file_error_from_errno(errno);
    return false;
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the data: if 10,000 of 16,384 bytes are taken, the loop goes
    // on with the remaining 6,384.
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Returning anything but the chunk's length makes curl stop the transfer.
std::size_t on_body_chunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The first chunk is the earliest point where status and length of the final response are known.
  // Curl does not pass the bodies of redirects it follows to this function.
  if (!transfer.is_body_started && !begin_body(transfer)) return 0;
  if (transfer.failure) return 0;
  if (transfer.cancel->is_raised()) {
    transfer.is_cancelled = true;
    return 0;
  }
  // Guards against a body longer than announced, or of unstated length. With 1,000 bytes pinned
  // and 900 received, a chunk of 200 is refused whole, before any of it is written.
  if (transfer.received_bytes + length > transfer.pinned_size_bytes) {
    transfer.failure = archive_too_large(transfer.pinned_size_bytes);
    return 0;
  }
  if (!write_all(transfer.fd, data, length)) {
    // errno still belongs to the failed write here; no other call may come between.
    transfer.failure = file_error_from_errno(errno);
    return 0;
  }
  transfer.received_bytes += length;
  if (transfer.received_bytes - transfer.last_reported_bytes >= progress_step_bytes) {
    transfer.emit_downloading();
    transfer.last_reported_bytes = transfer.received_bytes;
  }
  return length;
}

// Called by curl about once a second even while nothing arrives, so a cancel also ends a stalled transfer.
int on_transfer_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancel->is_raised()) {
    transfer.is_cancelled = true;
    // A nonzero return makes curl give up with CURLE_ABORTED_BY_CALLBACK.
    return 1;
  }
  return 0;
}

// Network rule: unreachable, refused, TLS could not be established, or timed out -> noInternet.
DownloadErrorKind classify_network_error(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return DownloadErrorKind::NoInternet;
    // The rest, such as a connection that breaks off midway, is reported as other with curl's own
    // text.
    default: return DownloadErrorKind::Other;
  }
}

std::string client_error_text(CURLcode code, const char* error_buffer) {
  // The buffer holds the more specific message. It starts out empty and stays so when curl had
  // nothing to add.
  if (error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// Certificate verification is always on; only the set of trusted roots may come from the environment.
CURLcode configure_request(CURL* curl, const DownloadSettings& settings, Transfer& transfer, char* error_buffer) {
  CURLcode code = CURLE_OK;
  // Once an option is refused, the later ones are skipped and the first error code is kept.
  // Numeric options must be passed as long, because curl reads them as variadic arguments.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, settings.pin.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, max_redirects);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(settings.request_timeout).count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_BUFFERSIZE, receive_buffer_bytes);
  set(CURLOPT_USERAGENT, "TrackWeld/" TRACKWELD_VERSION);
  set(CURLOPT_WRITEFUNCTION, on_body_chunk);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_transfer_tick);
  set(CURLOPT_XFERINFODATA, &transfer);
  // curl copies string options, so the temporaries may go.
  if (auto file = non_empty_env("SSL_CERT_FILE")) set(CURLOPT_CAINFO, file->c_str());
  if (auto dir = non_empty_env("SSL_CERT_DIR")) set(CURLOPT_CAPATH, dir->c_str());
  return code;
}

DownloadError cancelled(Transfer& transfer) {
  // Closes before removing, and then deletes the partial archive. The removal is best effort, as
  // the result is "Cancelled" either way.
  transfer.close_file();
  std::error_code ignored;
  std::filesystem::remove(transfer.archive_path, ignored);
  return DownloadError{DownloadErrorKind::Other, "Cancelled"};
}

}  // namespace

DownloadResult<void> fetch_archive(const DownloadSettings& settings, const std::filesystem::path& archive_path,
                                   const CancelSignal& cancel, const ProgressSink& progress) {
  static std::once_flag curl_ready;
  // Global setup has to come before the first handle; the flag makes concurrent first calls wait
  // for it.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return download_fail(DownloadErrorKind::Other, "could not create the HTTPS client");
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.archive_path = archive_path;
  transfer.cancel = &cancel;
  transfer.progress = &progress;
  transfer.pinned_size_bytes = settings.pin.size_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (CURLcode code = configure_request(curl.get(), settings, transfer, error_buffer); code != CURLE_OK) {
    return download_fail(DownloadErrorKind::Other, client_error_text(code, error_buffer));
  }

  const CURLcode outcome = curl_easy_perform(curl.get());
  // Order matters from here on. A stop requested by a callback also surfaces as a curl error, so
  // the recorded reason is looked at before the outcome code; otherwise a 503 would be reported as
  // a write error. Cancellation comes first of all.
  if (transfer.is_cancelled || outcome == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(cancelled(transfer));
  if (transfer.failure) {
    transfer.close_file();
    return std::unexpected(*transfer.failure);
  }
  if (outcome != CURLE_OK) {
    transfer.close_file();
    return download_fail(classify_network_error(outcome), client_error_text(outcome, error_buffer));
  }
  // A response without a body may never reach on_body_chunk. Its status still needs checking, and
  // on success this creates the empty file that the digest check will read.
  if (!transfer.is_body_started && !begin_body(transfer)) return std::unexpected(*transfer.failure);

  // Reports the final count, which the last step may have missed by up to 256 KiB.
  transfer.emit_downloading();
  const int fd = transfer.fd;
  // Ownership is taken out of the transfer first, so that cancelled() cannot close the descriptor
  // a second time.
  transfer.fd = -1;
  // Some file systems report a failed write only on close, so its result counts as part of the
  // transfer.
  if (::close(fd) != 0) return std::unexpected(file_error_from_errno(errno));
  // Last point at which a cancel is honoured; it removes the complete archive too.
  if (cancel.is_raised()) return std::unexpected(cancelled(transfer));
  return {};
}

}  // namespace trackweld::download
