#pragma once
// Real ZIP archives for download tests, written with libzip.
#include <filesystem>
#include <string>
#include <vector>

namespace trackweld::testing {

struct ZipEntry {
  std::string name;  // a name ending in "/" is a folder entry
  std::string contents;
};

// Writes the entries in order (deflated) and returns the archive's bytes.
std::string make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// A shell script that answers "-version" with the given first line, like ffmpeg/ffprobe do.
std::string fake_tool_script(const std::string& version_line);

}  // namespace trackweld::testing
