#pragma once
// UTF-8 checks for text read from disk and for names the user typed.
#include <cstddef>
#include <string>
#include <string_view>

namespace trackweld::utf8 {

bool is_valid(std::string_view text);

// The text made valid UTF-8, so it can travel in JSON: each invalid part becomes one U+FFFD, where a part
// is a sequence cut short (all of it) or any other byte that cannot stand where it is (see utf8.cpp).
// The one cleaner for names and texts from the file system and from tools.
std::string lossy(std::string_view text);

// Decodes the code point starting at `pos`; `length` receives its byte count. An invalid part decodes
// as U+FFFD with the length lossy() replaces.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length);

// Unicode White_Space property.
bool is_white_space(char32_t c);

// Trims Unicode white space at both ends of valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace trackweld::utf8
