#include "ffmpeg/commands.hpp"

namespace trackweld::ffmpeg {

void register_commands(CommandTable& table) {}

}  // namespace trackweld::ffmpeg

namespace trackweld::ffmpeg {
void run_startup_task(AppState& state) {}
}  // namespace trackweld::ffmpeg
