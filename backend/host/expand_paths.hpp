#pragma once
// Turning dropped files and folders into a list of files for the UI to classify.
#include <cstddef>
#include <string>
#include <vector>

namespace trackweld::host {

inline constexpr std::size_t expand_paths_limit = 5000;
// Folders this many levels below a dropped folder are still entered; deeper ones are not.
inline constexpr int expand_paths_max_depth = 4;

// Dropped files are kept as given; dropped folders are walked: hidden entries and symbolic links
// below the top are skipped. At most expand_paths_limit paths; never fails.
std::vector<std::string> expand_paths(const std::vector<std::string>& paths);

}  // namespace trackweld::host
