#pragma once
// The names an operation's output goes by before it is whole and checked. ffmpeg writes a hidden temporary
// file in the output's own folder, "." + stem + ".trackweld-" + 8 lowercase hex digits + "." + ext (the final
// name's last extension, so the muxer picked by the extension stays the same; a final name without one:
// "." + name + ".trackweld-XXXXXXXX"), which is renamed over the final name only once the output check has
// passed. A file that failed its check is kept as stem + ".failed." + ext beside the final name.
#include <string>
#include <string_view>

namespace trackweld::execution {

// The longest file name the file systems we write to take, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;
// What the temporary name adds to the final one: the leading ".", ".trackweld-" and 8 hex digits.
inline constexpr std::size_t temporary_name_extra_bytes = 20;

// A fresh temporary path beside final_path (random hex each call). A final name too long to take the extra
// bytes has its stem cut (at a character boundary) so that the temporary name still fits.
std::string temporary_output_path(const std::string& final_path);
// Where an output that failed its check is kept: "<folder>/<stem>.failed.<ext>".
std::string failed_output_path(const std::string& final_path);
// Whether a file name (no folder) has exactly the temporary name's pattern.
bool is_temporary_output_name(std::string_view filename);

}  // namespace trackweld::execution
