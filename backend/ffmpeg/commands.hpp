#pragma once
#include "core/command_table.hpp"

namespace trackweld::ffmpeg {

// Adds this subsystem's commands to the table.
void register_commands(CommandTable& table);

}  // namespace trackweld::ffmpeg

namespace trackweld::ffmpeg {
// The start-up task: refresh the ffmpeg status and store it as the cached status.
void run_startup_task(AppState& state);
}  // namespace trackweld::ffmpeg
