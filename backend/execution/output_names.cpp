#include "execution/output_names.hpp"

#include <random>

namespace trackweld::execution {

namespace {

constexpr std::string_view marker = ".trackweld-";
constexpr std::size_t hex_digits = 8;

struct NameParts {
  std::string folder;  // with its trailing "/", or empty
  std::string stem;
  std::string ext;  // without its dot
  bool has_ext = false;
};

// The last "." splits stem and extension, unless it is the name's first character (".profile" has none).
NameParts split(const std::string& path) {
  NameParts parts;
  const auto slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  parts.folder = path.substr(0, name_at);
  const std::string name = path.substr(name_at);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    parts.stem = name;
  } else {
    parts.stem = name.substr(0, dot);
    parts.ext = name.substr(dot + 1);
    parts.has_ext = true;
  }
  return parts;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Cut to at most `bytes`, never inside a UTF-8 sequence.
std::string cut_at_character(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string random_hex() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint32_t value = static_cast<std::uint32_t>(generator());
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(hex_digits, '0');
  for (std::size_t i = hex_digits; i-- > 0; value >>= 4) text[i] = digits[value & 0xF];
  return text;
}

}  // namespace

std::string temporary_output_path(const std::string& final_path) {
  NameParts parts = split(final_path);
  const std::string tail = std::string(marker) + random_hex() + (parts.has_ext ? "." + parts.ext : "");
  std::string stem = parts.stem;
  const std::size_t room = max_file_name_bytes - std::min(max_file_name_bytes, 1 + tail.size());
  if (stem.size() > room) stem = cut_at_character(stem, room);
  // A stem cut down to nothing (an extension of some 240 bytes) still needs one character for the pattern.
  if (stem.empty()) stem = "_";
  return parts.folder + "." + stem + tail;
}

std::string failed_output_path(const std::string& final_path) {
  NameParts parts = split(final_path);
  return parts.folder + parts.stem + ".failed" + (parts.has_ext ? "." + parts.ext : "");
}

bool is_temporary_output_name(std::string_view name) {
  if (name.size() < 1 + 1 + marker.size() + hex_digits || name.front() != '.') return false;
  if (name.find('/') != std::string_view::npos) return false;
  const auto at = name.rfind(marker);
  if (at == std::string_view::npos || at < 2) return false;  // a stem of at least one character
  std::string_view rest = name.substr(at + marker.size());
  if (rest.size() < hex_digits) return false;
  for (std::size_t i = 0; i < hex_digits; ++i) {
    if (!is_lower_hex(rest[i])) return false;
  }
  rest.remove_prefix(hex_digits);
  if (rest.empty()) return true;
  // Then the final name's last extension: a dot and no other.
  return rest.front() == '.' && rest.find('.', 1) == std::string_view::npos;
}

}  // namespace trackweld::execution
