#pragma once
#include <string>

#include "core/app_error.hpp"

namespace trackweld::host {

// Writes a text file (the delivery report) at an absolute path, creating missing folders. The file
// is replaced whole or not at all: a failed write leaves any earlier file as it was.
Result<void> write_text_file(const std::string& path, const std::string& contents);

}  // namespace trackweld::host
