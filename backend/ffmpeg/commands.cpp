#include "ffmpeg/commands.hpp"

namespace trackweld::ffmpeg {

void register_commands(CommandTable& table) {
  register_status_commands(table);
  register_audio_copy_commands(table);
}

}  // namespace trackweld::ffmpeg
