#include "media/meter_commands.hpp"

#include <algorithm>

#include "core/json_decode.hpp"
#include "ffmpeg/tools.hpp"
#include "media/audio_meter.hpp"
#include "media/audio_meter_run.hpp"
#include "media/probe.hpp"
#include "os/process.hpp"

namespace trackweld::media {

namespace {
struct AnalyzeAudioArgs {
  std::string path;
  unsigned stream = 0;
};

AnalyzeAudioArgs decode_analyze_audio_args(const nlohmann::json& value) {
  const auto& object = decode::require_object(value, "AnalyzeAudioArgs");
  return {decode::required_string(object, "path"), decode::optional_u32(object, "stream").value_or(0)};
}

// Each analysis decodes a whole stream (ffmpeg on one core, the meter on another); more wait in the lane. As many
// at once as this process has cores, from 2 up to 4 (as the runner's "auto"): a running analysis holds one of the
// pool's 8 workers, and the probes, digests and sync analyses need theirs beside it.
std::size_t max_analyses_at_once() { return std::clamp<std::size_t>(os::usable_cores(), 2, 4); }
}  // namespace

void register_meter_commands(CommandTable& table) {
  CommandTraits traits;
  traits.lane = CommandLane{"meter", max_analyses_at_once()};
  table.add_keyed<AnalyzeAudioArgs>(
      "analyze_audio", "args", {{"path", ArgType::String}, {"stream", ArgType::Number, true}},
      decode_analyze_audio_args,
      [](CommandContext& context, AnalyzeAudioArgs args) -> CommandResult {
        if (auto file = require_probeable_file(args.path); !file) return fail(file.error());
        auto ffmpeg = ffmpeg::resolve_ffmpeg(context.state.custom_ffmpeg_path.get(), ffmpeg::default_sidecar_location(),
                                             &context.state.stopping);
        if (!ffmpeg) return fail(ffmpeg.error());
        auto measured = measure_audio(ffmpeg->executable, args.path, args.stream, &context.state.stopping);
        if (!measured) return fail(measured.error());
        return to_json(*measured);
      },
      traits);
}

}  // namespace trackweld::media
