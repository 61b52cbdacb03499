#pragma once
#include "core/command_table.hpp"

namespace trackweld::download {

// start_ffmpeg_download, cancel_ffmpeg_download. Kept apart from ffmpeg::register_commands so the ffmpeg
// library needs neither libcurl nor libzip.
void register_download_commands(CommandTable& table);

}  // namespace trackweld::download
