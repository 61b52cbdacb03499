#pragma once
// Handing things to the desktop: revealing a file or folder in the file manager and opening links
// with the default handler. Programs are found on the search path and started with argument lists,
// never through a shell.
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace trackweld::host {

// The link pattern: "mailto:", "tel:", "http://" or "https://", then a word character, then at
// least one more character (not a line break). Links with control characters are refused too.
bool is_allowed_url(std::string_view url);

// "file://" + the absolute path with every byte outside [A-Za-z0-9-._~/] percent-encoded.
std::string file_uri(std::string_view absolute_path);

// Folder: opened with xdg-open. Anything else (a missing path included): selected in the file
// manager through its D-Bus ShowItems call, else its folder is opened with xdg-open.
// Error Other "open failed: ..." only when nothing could be started.
Result<void> open_in_file_manager(const std::string& path);

// Error Other "shell open failed: ..." when the link is refused or the handler cannot be started.
Result<void> open_external_url(const std::string& url);

}  // namespace trackweld::host
