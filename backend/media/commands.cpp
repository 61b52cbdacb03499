#include "ffmpeg/commands.hpp"
#include "media/probe.hpp"

namespace trackweld::media {

namespace {
// Probes run at most this many at a time on the pool of 8 workers, so that however many the page asks for at once
// (and however long a slow disk keeps each), the other commands always find a worker.
constexpr std::size_t max_probes_at_once = 4;

CommandTraits probe_lane() {
  CommandTraits traits;
  traits.lane = CommandLane{"probes", max_probes_at_once};
  return traits;
}

// The ffprobe beside the user's ffmpeg comes first; shutdown stops a probe that still runs.
ProbeTools tools_of(CommandContext& context) {
  ProbeTools tools;
  tools.custom_ffmpeg = context.state.custom_ffmpeg_path.get();
  tools.cancel = &context.state.stopping;
  return tools;
}
}  // namespace

void register_commands(CommandTable& table) {
  table.add_keyed<ProbeArgs>(
      "probe_video", "args", {{"path", ArgType::String}}, decode_probe_args,
      [](CommandContext& context, ProbeArgs args) -> CommandResult {
        auto probe = probe_video(args.path, tools_of(context));
        if (!probe) return fail(probe.error());
        return to_json(*probe);
      },
      probe_lane());
  table.add_keyed<ProbeArgs>(
      "probe_audio", "args", {{"path", ArgType::String}}, decode_probe_args,
      [](CommandContext& context, ProbeArgs args) -> CommandResult {
        auto probe = probe_audio(args.path, tools_of(context));
        if (!probe) return fail(probe.error());
        return to_json(*probe);
      },
      probe_lane());
  table.add_keyed<ProbeBatchArgs>(
      "probe_batch", "args", {{"files", ArgType::ObjectList}}, decode_probe_batch_args,
      [](CommandContext& context, ProbeBatchArgs args) -> CommandResult {
        return probe_batch(args.files, tools_of(context));
      },
      probe_lane());
}

}  // namespace trackweld::media
