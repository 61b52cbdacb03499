#pragma once
#include "core/command_table.hpp"

namespace trackweld::media {

// Adds what tells what a file holds to the table: probe_video, probe_audio, probe_batch.
void register_commands(CommandTable& table);

}  // namespace trackweld::media
