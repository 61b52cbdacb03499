#include "support/plan_fixture.hpp"

#include <filesystem>
#include <set>

#include "media/probe_records.hpp"

namespace trackweld::testing {

namespace {
nlohmann::json file_entry(const std::string& id, const std::string& path) {
  std::filesystem::path p(path);
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return {{"id", id},   {"path", path},      {"filename", p.filename().string()}, {"stem", p.stem().string()},
          {"ext", ext}, {"status", "ready"}, {"addedAtMs", 1765000000000.0}};
}
}  // namespace

nlohmann::json operation_json(const OperationSetup& setup) {
  nlohmann::json video = file_entry(setup.id + "-video", setup.video_path);
  if (setup.video_duration_sec) {
    media::VideoProbe probe;
    probe.duration_sec = *setup.video_duration_sec;
    probe.video_codec = "h264";
    video["probe"] = nlohmann::json::parse(media::to_json(probe).dump());
  }
  nlohmann::json audio = file_entry(setup.id + "-audio", setup.audio_path);
  media::AudioProbe audio_probe;
  audio_probe.duration_sec = setup.audio_duration_sec.value_or(setup.effective_duration_sec);
  audio_probe.codec = "aac";
  audio["probe"] = nlohmann::json::parse(media::to_json(audio_probe).dump());
  std::filesystem::path output(setup.output_path);
  // The container follows the output's extension; a path without a container's extension ("OUTPUT", "pipe:1")
  // is given "mp4", what the planner writes for most videos.
  std::string container = output.extension().string();
  if (!container.empty()) container.erase(0, 1);
  static const std::set<std::string> containers = {"mp4", "m4v", "mov", "mkv", "webm", "ts", "m2ts", "mts"};
  if (!containers.contains(container)) container = "mp4";
  return {{"id", setup.id},
          {"taskId", "task-1"},
          {"taskIndex", 0},
          {"operationIndexInTask", 0},
          {"operationIndexInPlan", 0},
          {"source", {{"video", video}, {"audio", audio}}},
          {"output",
           {{"folder", output.parent_path().string()},
            {"filename", output.filename().string()},
            {"fullPath", setup.output_path},
            {"container", container}}},
          {"durationMode", setup.duration_mode},
          {"longestExtensionMode", "natural"},
          {"effectiveDurationSec", setup.effective_duration_sec},
          {"videoAction", setup.video_action},
          {"audioAction", setup.audio_action},
          {"keepNonAudioStreams", true},
          {"status", "queued"}};
}

void add_audio_tracks(nlohmann::json& operation, const std::vector<TrackSetup>& tracks,
                      const std::vector<OriginalSetup>& originals) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    nlohmann::json audio =
        file_entry(operation["id"].get<std::string>() + "-track-" + std::to_string(i), track.audio_path);
    media::AudioProbe probe;
    probe.duration_sec = track.duration_sec;
    probe.codec = "aac";
    audio["probe"] = nlohmann::json::parse(media::to_json(probe).dump());
    nlohmann::json entry = {{"audio", audio},
                            {"audioAction", track.audio_action},
                            {"language", track.language},
                            {"offsetMs", track.offset_ms},
                            {"default", track.is_default}};
    if (track.title) entry["title"] = *track.title;
    list.push_back(std::move(entry));
  }
  if (!tracks.empty()) {
    operation["source"]["audio"] = list[0]["audio"];
    operation["audioAction"] = list[0]["audioAction"];
  }
  operation["audioTracks"] = std::move(list);
  if (!originals.empty()) {
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& original : originals)
      kept.push_back({{"index", original.index}, {"audioAction", original.audio_action}});
    operation["originalAudio"] = std::move(kept);
  }
}

nlohmann::json plan_json(const std::string& plan_id, const std::vector<OperationSetup>& operations) {
  nlohmann::json list = nlohmann::json::array();
  double total_sec = 0;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    nlohmann::json op = operation_json(operations[i]);
    op["operationIndexInPlan"] = i;
    op["operationIndexInTask"] = i;
    total_sec += operations[i].effective_duration_sec;
    list.push_back(op);
  }
  return {{"id", plan_id},
          {"schemaVersion", "1.0"},
          {"createdAt", "2026-05-10T12:00:00.000Z"},
          {"settingsSnapshot", {{"durationMode", "shortest"}}},
          {"tasksSnapshot", nlohmann::json::array()},
          {"operations", list},
          {"totals",
           {{"tasks", 1}, {"enabledTasks", 1}, {"operations", operations.size()}, {"estTotalDurationSec", total_sec}}},
          {"warnings", nlohmann::json::array()},
          {"errors", nlohmann::json::array()},
          {"status", "idle"}};
}

nlohmann::json execute_plan_arguments(const nlohmann::json& plan) { return {{"args", {{"plan", plan}}}}; }

}  // namespace trackweld::testing
