#pragma once
// The two native pickers the UI uses to add media files and to choose the output folder.
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.hpp"

namespace trackweld::host {

// "audio" picks audio files; any other kind picks video files.
FileFilter media_filter(const std::string& kind);

// Several files of the kind's filter; empty when cancelled.
Result<std::vector<std::string>> browse_files(DialogService& dialogs, const std::string& kind);

// A folder, starting in `initial_dir` when that resolves to an existing folder (else where the dialogs' service
// opens an output folder choice); none when cancelled.
Result<std::optional<std::string>> select_folder(DialogService& dialogs, const std::optional<std::string>& initial_dir);

}  // namespace trackweld::host
