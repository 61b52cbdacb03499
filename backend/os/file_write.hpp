#pragma once
// Writing a user's file so that a failure never leaves it truncated: the bytes go to a temporary
// file in the same folder, which is flushed and then renamed over the target. Either the old
// content or the whole new content is there afterwards, never a half-written file.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace trackweld::os {

// Creates or replaces `target` with exactly `bytes`. A new file gets mode 0666 before umask; a
// replaced regular file keeps its mode. When `target` is a symbolic link, the file it points to is
// replaced (the link stays). Failures are Io errors and leave no temporary file behind.
Result<void> replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

// The whole regular file, or an Io error (also for a folder, pipe or device in its place). At most
// `max_bytes` are read: a longer file gives only its first `max_bytes`, so a caller that bounds what it
// accepts asks for one byte more and refuses a text of that size.
Result<std::string> read_whole_file(const std::filesystem::path& path,
                                    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace trackweld::os
