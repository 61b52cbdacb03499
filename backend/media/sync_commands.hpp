#pragma once
#include "core/command_table.hpp"

namespace trackweld::media {

// detect_sync: {"args": {"videoPath", "audioPath"}} -> the pair's offset, speed and verdict (sync_detect.hpp).
void register_sync_commands(CommandTable& table);

}  // namespace trackweld::media
