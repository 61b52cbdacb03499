#pragma once
#include "core/command_table.hpp"

namespace trackweld::media {

// analyze_audio: {"args": {"path", "stream"?}} -> the audio stream's loudness, peaks, clipping and silences
// (audio_meter.hpp's to_json).
void register_meter_commands(CommandTable& table);

}  // namespace trackweld::media
