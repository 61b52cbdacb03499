/*
 * Reads one folder into a sorted list for display. The path is checked before anything is read,
 * and a failure there ends the call with an error, while an entry that cannot be examined is
 * merely left out. Wanted extensions are normalised once up front, so matching a name is a plain
 * comparison. Sorting works on keys built from the case-folded names, and the original names are
 * what is returned.
 */
#include "host/list_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/utf8.hpp"

namespace trackweld::host {

namespace {
// Closes the handle on every way out of list_folder; unique_ptr does not call it for a null
// handle.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Covers only ranges where capital and small letters lie a fixed distance apart: Ё is 0x401, and
// adding 0x50 gives ё, 0x451. The multiplication sign 0xD7 sits among the Latin-1 capitals but has
// no small form.
char32_t fold_case(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // Latin-1 capitals
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                 // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                 // Ѐ..Џ, Ё among them
  return c;
}

// Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass through unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expects `wanted` in lower case without dots. Only the part after the last dot counts:
// "mix.tar.GZ" is compared as "gz".
bool has_wanted_extension(std::string_view name, const std::vector<std::string>& wanted) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension = lower_ascii(name.substr(dot + 1));
  return std::find(wanted.begin(), wanted.end(), extension) != wanted.end();
}

// Digits written by hand: neither the process locale nor a time-zone setting can change them.
void put_digits(std::string& out, long long value, int width) {
  char digits[24];
  int count = 0;
  // Digits are collected last first, then written in reverse after the padding: 7 at width 3 gives
  // "007". The value must not be negative; one wider than `width` is written in full.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 20);
  for (int i = count; i < width; ++i) out += '0';
  while (count > 0) out += digits[--count];
}

std::string iso_utc(const timespec& when) {
  std::tm parts{};
  time_t seconds = when.tv_sec;
  // The conversion fails when the year does not fit its field; the epoch then stands in, so the
  // text keeps its format.
  if (!::gmtime_r(&seconds, &parts)) return "1970-01-01T00:00:00.000Z";
  std::string out;
  put_digits(out, parts.tm_year + 1900LL, 4);
  out += '-';
  put_digits(out, parts.tm_mon + 1, 2);
  out += '-';
  put_digits(out, parts.tm_mday, 2);
  out += 'T';
  put_digits(out, parts.tm_hour, 2);
  out += ':';
  put_digits(out, parts.tm_min, 2);
  out += ':';
  put_digits(out, parts.tm_sec, 2);
  out += '.';
  // Cut, not rounded: 999,999,999 ns gives 999, so the milliseconds never carry into the seconds
  // already written.
  put_digits(out, when.tv_nsec / 1'000'000, 3);
  out += 'Z';
  return out;
}

std::string system_text(int error_number) { return std::strerror(error_number); }
}  // namespace

std::u32string name_sort_key(std::string_view name) {
  // Code points are doubled to make room for ё, which the alphabet puts right after е (not after я).
  std::u32string key;
  for (std::size_t pos = 0; pos < name.size();) {
    std::size_t length = 1;
    char32_t folded = fold_case(utf8::decode_at(name, pos, length));
    // With doubled values е is 0x86A, ё takes the free 0x86B and ж is 0x86C.
    key += folded == 0x451 ? char32_t{0x435 * 2 + 1} : folded * 2;
    pos += length;
  }
  return key;
}

Result<std::vector<FolderEntry>> list_folder(const std::string& path,
                                             const std::optional<std::vector<std::string>>& extensions) {
  if (path.empty() || path.front() != '/') {
    return fail(AppError::other("list_folder requires an absolute path, got \"" + path + "\""));
  }
  // c_str() would end at the NUL, and a different folder would be listed.
  if (path.find('\0') != std::string::npos) return fail(AppError::other("list_folder: the path contains a NUL byte"));
  struct stat folder_info{};
  if (::stat(path.c_str(), &folder_info) != 0) {
    // Saved first, because building the message may change errno.
    const int error_number = errno;
    return fail(AppError::io("cannot list " + path + ": " + system_text(error_number)));
  }
  if (!S_ISDIR(folder_info.st_mode)) return fail(AppError::other(path + " is not a folder"));
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    const int error_number = errno;
    return fail(AppError::io("cannot list " + path + ": " + system_text(error_number)));
  }

  std::optional<std::vector<std::string>> wanted;
  if (extensions && !extensions->empty()) {
    wanted.emplace();
    for (const auto& extension : *extensions) {
      std::string_view bare(extension);
      // One leading dot is tolerated, so ".WAV" and "wav" both become "wav".
      if (bare.starts_with('.')) bare.remove_prefix(1);
      wanted->push_back(lower_ascii(bare));
    }
  }

  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name.starts_with('.') || !utf8::is_valid(name)) continue;  // also skips "." and ".."
    struct stat info{};
    // Links are followed: a link to a folder is a folder to the person choosing; a broken one is left out.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) != 0) continue;
    const bool is_folder = S_ISDIR(info.st_mode);
    // Sockets, pipes and devices are dropped.
    if (!is_folder && !S_ISREG(info.st_mode)) continue;
    // Folders skip the filter so that the user can still move into them.
    if (!is_folder && wanted && !has_wanted_extension(name, *wanted)) continue;
    entries.push_back({std::string(name), is_folder, is_folder ? 0 : static_cast<std::uint64_t>(info.st_size),
                       iso_utc(info.st_mtim)});
  }

  std::vector<std::pair<std::u32string, FolderEntry>> keyed;
  keyed.reserve(entries.size());
  // Each key is computed once here instead of in every comparison. std::move is only a cast, so
  // the name is still intact while its key is built.
  for (auto& entry : entries) keyed.emplace_back(name_sort_key(entry.name), std::move(entry));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // When exactly one of the two is a folder, it goes first.
    if (a.second.is_folder != b.second.is_folder) return a.second.is_folder;
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;  // names that differ only in letter case keep one order
  });
  std::vector<FolderEntry> out;
  out.reserve(keyed.size());
  for (auto& [key, entry] : keyed) out.push_back(std::move(entry));
  return out;
}

}  // namespace trackweld::host
