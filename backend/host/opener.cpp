#include "host/opener.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "core/utf8.hpp"
#include "os/detached_launch.hpp"
#include "os/process.hpp"

namespace trackweld::host {

namespace {
// Unicode word characters, as far as a link's first character needs them: ASCII letters, digits
// and "_", and non-ASCII letters (punctuation, symbols and spaces of the common blocks excluded).
bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  if (utf8::is_white_space(c)) return false;
  if ((c >= 0x80 && c <= 0xBF && c != 0xAA && c != 0xB5 && c != 0xBA) || c == 0xD7 || c == 0xF7) return false;
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF0F) || c == 0xFFFD) {
    return false;
  }
  return true;
}

bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::error_code not_found() { return std::make_error_code(std::errc::no_such_file_or_directory); }

std::error_code launch(const std::string& program_name, const std::vector<std::string>& args) {
  auto program = os::find_on_search_path(program_name);
  if (!program) return not_found();
  return os::launch_detached(*program, args);
}

// Asks the desktop's file manager to show the item selected; false when no file manager answered.
bool show_item_over_dbus(const std::string& absolute_path) {
  auto gdbus = os::find_on_search_path("gdbus");
  if (!gdbus) return false;
  // The URI has only unreserved characters and "%", so it cannot break out of the quoted list.
  const std::vector<std::string> args = {"call",
                                         "--session",
                                         "--dest",
                                         "org.freedesktop.FileManager1",
                                         "--object-path",
                                         "/org/freedesktop/FileManager1",
                                         "--method",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "['" + file_uri(absolute_path) + "']",
                                         "\"\""};
  auto run = os::run_and_capture(*gdbus, args, std::chrono::seconds(5));
  auto* captured = std::get_if<os::CapturedRun>(&run);
  return captured && !captured->timed_out && os::exited_cleanly(captured->status);
}

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}
}  // namespace

bool is_allowed_url(std::string_view url) {
  if (has_control_character(url) || !utf8::is_valid(url)) return false;
  std::size_t start = 0;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.starts_with(prefix)) start = prefix.size();
  }
  if (start == 0 || start >= url.size()) return false;
  std::size_t length = 0;
  if (!is_word_character(utf8::decode_at(url, start, length))) return false;
  // At least one more character after the word character.
  return start + length < url.size();
}

std::string file_uri(std::string_view absolute_path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute_path) {
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

Result<void> open_in_file_manager(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(AppError::other("open failed: the path contains a NUL byte"));
  // Absolute paths only reach the helpers, so a path can never be read as one of their options.
  const std::string target = absolute_text(path);
  struct stat info{};
  const bool is_folder = ::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!is_folder && show_item_over_dbus(target)) return {};
  const std::string folder = is_folder ? target : std::filesystem::path(target).parent_path().string();
  if (auto error = launch("xdg-open", {folder.empty() ? "/" : folder})) {
    return fail(AppError::other("open failed: " + error.message()));
  }
  return {};
}

Result<void> open_external_url(const std::string& url) {
  if (!is_allowed_url(url))
    return fail(AppError::other("shell open failed: the link is not an allowed web, mail or phone link"));
  if (auto error = launch("xdg-open", {url})) return fail(AppError::other("shell open failed: " + error.message()));
  return {};
}

}  // namespace trackweld::host
