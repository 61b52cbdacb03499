// Extraction of the two executables from the downloaded ZIP. Only the two fixed targets are ever written,
// whatever names the archive holds, so no entry can place a file anywhere else.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include <zip.h>

#include "core/logging.hpp"
#include "download/download_steps.hpp"

namespace trackweld::download {

namespace {

// Discarding frees the archive without writing anything back, which fits one that is only read. It
// also closes the descriptor the archive took over.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Closes the descriptor on early returns; -1 marks that there is nothing left to close.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The message belongs to the error object, so it is copied before that object is finalised.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The entry name's last component; none for folders ("bin/") and for "." or "..".
std::optional<std::string_view> last_component(std::string_view name) {
  if (name.empty() || name.back() == '/') return std::nullopt;
  // For "build/bin/ffmpeg" the last slash is at 9, so the name starts at 10 and gives "ffmpeg". A
  // name without a slash is used whole.
  auto slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

// Accepts the tool's plain name or that name followed by a dash. For "ffmpeg" the character at
// index 6 decides: "ffmpeg-7.0" matches, "ffmpeg.txt" does not. The size test keeps that index
// within the name.
bool names_tool(std::string_view last, std::string_view tool) {
  return last == tool || (last.size() > tool.size() && last.starts_with(tool) && last[tool.size()] == '-');
}

DownloadError read_error(std::string text) {
  return DownloadError{DownloadErrorKind::Corrupted, "ZIP read error: " + text};
}

// Copies one entry's decompressed content into the target in 64 KiB blocks.
DownloadResult<void> copy_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (!entry) return std::unexpected(read_error(zip_strerror(archive)));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry_guard(entry, zip_fclose);

  // An existing file is emptied first. The mode sets no execute permission.
  FileDescriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return std::unexpected(file_error_from_errno(errno));
  std::array<char, 64 * 1024> block;
  for (;;) {
    // A negative count is a read or decompression error, zero is the end of the entry.
    zip_int64_t n = zip_fread(entry, block.data(), block.size());
    if (n < 0) return std::unexpected(read_error(zip_file_strerror(entry)));
    if (n == 0) break;
    const char* data = block.data();
    auto left = static_cast<std::size_t>(n);
    // A write may take only part of the block: if 40000 of 65536 bytes go out, the loop continues
    // with the remaining 25536. An interrupted write is repeated from the same position.
    while (left > 0) {
      ssize_t written = ::write(out.fd, data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(file_error_from_errno(errno));
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  // Closing by hand lets an error reported only at close fail the copy, which the destructor would
  // ignore. The member is set to -1 first so the descriptor is not closed twice.
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return std::unexpected(file_error_from_errno(errno));
  return {};
}

}  // namespace

// Walks the entries in archive order and stops at the first failure, leaving files already written
// where they are. If two entries match the same tool, the later one replaces the earlier content.
DownloadResult<void> extract_tools(const std::filesystem::path& archive_path, const ExtractTargets& targets) {
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(file_error_from_errno(errno));
  int open_code = 0;
  // The consistency flag makes libzip check the archive's structure more strictly and refuse it if
  // the records disagree.
  zip_t* opened = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &open_code);
  if (!opened) {
    ::close(fd);  // zip_fdopen keeps the descriptor only on success
    return download_fail(DownloadErrorKind::Corrupted, "ZIP open error: " + zip_code_text(open_code));
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(opened);

  const zip_int64_t entry_count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entry_count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // ZIP_FL_ENC_GUESS turns names in legacy encodings into UTF-8.
    const char* stored_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    zip_stat_t info;
    if (!stored_name || zip_stat_index(archive.get(), index, 0, &info) != 0) {
      return download_fail(DownloadErrorKind::Corrupted,
                           std::string("ZIP entry error: ") + zip_strerror(archive.get()));
    }
    auto last = last_component(stored_name);
    if (!last) continue;
    const std::filesystem::path* target = nullptr;
    const std::filesystem::path* installed = nullptr;
    if (names_tool(*last, "ffmpeg")) {
      target = &targets.ffmpeg_file;
      installed = &targets.ffmpeg_installed;
    } else if (names_tool(*last, "ffprobe")) {
      target = &targets.ffprobe_file;
      installed = &targets.ffprobe_installed;
    } else {
      continue;
    }
    if (auto copied = copy_entry(archive.get(), index, *target); !copied) return copied;
    // The log names the installed path, although the bytes have just gone to the target file.
    TW_INFO(log_targets::download, std::string("Extracted: ") + stored_name + " \u2192 " + installed->string());
  }
  return {};
}

}  // namespace trackweld::download
