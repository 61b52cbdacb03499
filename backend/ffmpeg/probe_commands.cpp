#include "ffmpeg/commands.hpp"

namespace trackweld::ffmpeg {

void register_probe_commands(CommandTable& table) {}

}  // namespace trackweld::ffmpeg
