#include "ffmpeg/commands.hpp"

namespace trackweld::ffmpeg {

void register_download_commands(CommandTable& table) {}

}  // namespace trackweld::ffmpeg
