/*
 * Adds three probing commands to a command table, each taking its input under the key "args".
 * Every entry pairs a field list and a decoder with a handler that works from the decoded record
 * alone and leaves the command context unused. The two single-file handlers pass a probe's error
 * on, or pick the to_json overload by the probe's type.
 */
#include "ffmpeg/commands.hpp"
#include "ffmpeg/probe.hpp"

namespace trackweld::ffmpeg {

void register_probe_commands(CommandTable& table) {
  table.add_keyed<ProbeArgs>("probe_video", "args", {{"path", ArgType::String}}, decode_probe_args,
                             [](CommandContext&, ProbeArgs args) -> CommandResult {
                               auto probe = probe_video(args.path);
                               if (!probe) return fail(probe.error());
                               return to_json(*probe);
                             });
  table.add_keyed<ProbeArgs>("probe_audio", "args", {{"path", ArgType::String}}, decode_probe_args,
                             [](CommandContext&, ProbeArgs args) -> CommandResult {
                               auto probe = probe_audio(args.path);
                               if (!probe) return fail(probe.error());
                               return to_json(*probe);
                             });
  table.add_keyed<ProbeBatchArgs>("probe_batch", "args", {{"files", ArgType::ObjectList}}, decode_probe_batch_args,
                                  [](CommandContext&, ProbeBatchArgs args) -> CommandResult {
                                    // No error branch here, unlike the single probes: what
                                    // probe_batch returns becomes the command's result directly.
                                    return probe_batch(args.files);
                                  });
}

}  // namespace trackweld::ffmpeg
