#pragma once
// What is already at a plan's output paths, before it runs: whether a file is there, the path with its links
// resolved, and the file's identity. The page warns of outputs that would replace files and finds two outputs
// that are one file (a link to a folder, a hard link) with it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"

namespace trackweld::host {

// Paths asked about at once; a plan larger than this is far beyond what the page plans.
inline constexpr std::size_t inspect_outputs_limit = 100'000;

struct OutputInspection {
  std::string path;
  bool exists = false;
  // Every symbolic link of the folders (and of the file, when it exists) resolved and "." and ".." removed; the
  // part of the folder that does not exist yet is only tidied.
  std::string real_path;
  // "<device>:<inode>" of the file there; none when nothing is.
  std::optional<std::string> file_id;
};

// The error for a request of more than inspect_outputs_limit paths.
AppError too_many_outputs(std::size_t count);

// One answer per path, in order. Refuses a path that is not absolute or holds a NUL byte, naming it.
Result<std::vector<OutputInspection>> inspect_outputs(const std::vector<std::string>& paths);

}  // namespace trackweld::host
