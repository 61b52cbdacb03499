#include "ffmpeg/audio_copy.hpp"
#include "ffmpeg/commands.hpp"

namespace trackweld::ffmpeg {

void register_audio_copy_commands(CommandTable& table) {
  // Runs on the pool like the probes: the first answer for an ffmpeg starts a few short ffmpeg runs per codec.
  table.add_keyed<AudioCopyArgs>("check_audio_copy", "args",
                                 {{"container", ArgType::String}, {"codecs", ArgType::StringList}},
                                 decode_audio_copy_args,
                                 [](CommandContext& context, AudioCopyArgs args) -> CommandResult {
                                   auto ffmpeg = resolve_ffmpeg(context.state.custom_ffmpeg_path.get());
                                   if (!ffmpeg) return fail(ffmpeg.error());
                                   auto trials = try_audio_copy(*ffmpeg, args);
                                   if (!trials) return fail(trials.error());
                                   return audio_copy_reply(*trials);
                                 });
}

}  // namespace trackweld::ffmpeg
