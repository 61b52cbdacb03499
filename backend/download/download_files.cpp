/*
 * Gives the download steps their common file error classification and hashes a file. Every failure
 * from a system call passes through file_error, which picks the kind the user is shown and keeps
 * the system's text. sha256_file_hex reads through a descriptor and a digest context that are both
 * released on every return path.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "download/download_steps.hpp"

namespace trackweld::download {

DownloadError file_error(const std::error_code& ec) {
  const std::string text = ec.message();
  DownloadErrorKind kind = DownloadErrorKind::Other;
  // Error numbers have these meanings only in the two standard categories; elsewhere the same
  // value may mean something else.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    // A read-only mount refuses writes just as folder permissions do; the user's remedy is the same.
    if (ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS) kind = DownloadErrorKind::PermissionDenied;
    else if (ec.value() == ENOSPC) kind = DownloadErrorKind::DiskFull;
  }
  // Catches a full disk reported under another category or number, judging by the message alone.
  if (kind == DownloadErrorKind::Other && text.find("No space left") != std::string::npos) {
    kind = DownloadErrorKind::DiskFull;
  }
  return DownloadError{kind, text};
}

DownloadError file_error_from_errno(int errno_value) {
  return file_error(std::error_code(errno_value, std::system_category()));
}

namespace {
// Accepts the -1 of a failed open, so it can wrap the result before it is checked.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}  // namespace

DownloadResult<std::string> sha256_file_hex(const std::filesystem::path& path) {
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(file_error_from_errno(errno));

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return download_fail(DownloadErrorKind::Other, "SHA-256 is not available");
  }
  std::array<unsigned char, 64 * 1024> block;
  for (;;) {
    ssize_t n = ::read(file.fd, block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      return std::unexpected(file_error_from_errno(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &digest_length);

  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest_length * 2);
  for (unsigned int i = 0; i < digest_length; ++i) {
    // High half first: the byte 0x3A becomes "3a", and 32 digest bytes become 64 characters.
    hex += hex_digits[digest[i] >> 4];
    hex += hex_digits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace trackweld::download
