#pragma once
#include "core/command_table.hpp"

namespace trackweld::ffmpeg {

// Adds this subsystem's commands to the table (the download registers its own: download/commands.hpp).
void register_commands(CommandTable& table);

// Each area of the subsystem registers its own commands.
void register_status_commands(CommandTable& table);    // get_ffmpeg_status, pick_custom_ffmpeg_path
void register_audio_copy_commands(CommandTable& table);  // check_audio_copy

// The start-up task: refresh the ffmpeg status and store it as the cached status.
void run_startup_task(AppState& state);

}  // namespace trackweld::ffmpeg
