#pragma once
// Small text helpers shared by every part of the backend.
#include <string_view>

namespace trackweld::text {

inline constexpr std::string_view ascii_blanks = " \t\n\r\f\v";

// Without leading and trailing `blanks` (ASCII white space unless told; an HTTP header's optional
// white space is " \t"). For Unicode white space in a name, see utf8::trim_white_space.
constexpr std::string_view trim(std::string_view text, std::string_view blanks = ascii_blanks) {
  const auto begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

}  // namespace trackweld::text
