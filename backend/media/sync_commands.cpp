#include "media/sync_commands.hpp"

#include "core/json_decode.hpp"
#include "ffmpeg/tools.hpp"
#include "media/probe.hpp"
#include "media/sync_detect.hpp"

namespace trackweld::media {

namespace {
struct DetectSyncArgs {
  std::string video_path;
  std::string audio_path;
};

DetectSyncArgs decode_detect_sync_args(const nlohmann::json& value) {
  const auto& object = decode::require_object(value, "DetectSyncArgs");
  return {decode::required_string(object, "videoPath"), decode::required_string(object, "audioPath")};
}

// Analyses run at most this many at a time on the pool (each runs two ffmpeg decodes at once and, while it
// correlates, a core of its own); more wait in the lane without holding a worker.
constexpr std::size_t max_analyses_at_once = 4;
}  // namespace

void register_sync_commands(CommandTable& table) {
  CommandTraits traits;
  traits.lane = CommandLane{"sync", max_analyses_at_once};
  table.add_keyed<DetectSyncArgs>(
      "detect_sync", "args", {{"videoPath", ArgType::String}, {"audioPath", ArgType::String}}, decode_detect_sync_args,
      [](CommandContext& context, DetectSyncArgs args) -> CommandResult {
        auto ffmpeg = ffmpeg::resolve_ffmpeg(context.state.custom_ffmpeg_path.get(), ffmpeg::default_sidecar_location(),
                                             &context.state.stopping);
        if (!ffmpeg) return fail(ffmpeg.error());
        SyncFiles files{ffmpeg->executable, args.video_path, args.audio_path, {}};
        // The picture's rate names a 1001/1000 speed (24 → 23.976 or 30 → 29.97); a probe that fails names the
        // film rates.
        files.picture_fps = [&]() -> double {
          ProbeTools tools;
          tools.custom_ffmpeg = context.state.custom_ffmpeg_path.get();
          tools.cancel = &context.state.stopping;
          auto probe = probe_video(args.video_path, tools);
          return probe ? probe->fps : 0.0;
        };
        auto result = detect_sync(files, session_feature_cache(), &context.state.stopping);
        if (!result) return fail(result.error());
        return to_json(*result);
      },
      traits);
}

}  // namespace trackweld::media
