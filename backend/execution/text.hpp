#pragma once
// Small text helpers for reading ffmpeg's output.
#include <string>
#include <string_view>

namespace trackweld::execution {

// Without leading and trailing white space.
std::string_view trim(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, so that it can travel in JSON
// (ffmpeg echoes file names in whatever bytes the file system holds).
std::string valid_utf8(std::string_view text);

}  // namespace trackweld::execution
