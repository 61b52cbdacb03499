#pragma once
// Execution plans written the way the UI's planner writes them, for decoding and runner tests.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trackweld::testing {

struct OperationSetup {
  std::string id = "op-1";
  std::string video_path = "/media/in video.mp4";
  std::string audio_path = "/media/new audio.m4a";
  std::string output_path = "/media/out/result.mp4";
  std::string duration_mode = "shortest";
  double effective_duration_sec = 1.0;
  // The video entry's probe duration; none leaves the probe out.
  std::optional<double> video_duration_sec = 1.0;
  // The audio entry's probe duration; none takes effective_duration_sec.
  std::optional<double> audio_duration_sec = std::nullopt;
  nlohmann::json video_action = {{"type", "copy"}};
  nlohmann::json audio_action = {{"type", "copy"}};
};

// One new audio track of a dubbing delivery ("audioTracks"), as the planner writes it.
struct TrackSetup {
  std::string audio_path;
  std::string language = "und";
  std::optional<std::string> title = std::nullopt;
  int offset_ms = 0;
  bool is_default = false;
  nlohmann::json audio_action = {{"type", "copy"}};
  double duration_sec = 1.0;  // the audio entry's probe
};
struct OriginalSetup {
  unsigned index = 0;
  nlohmann::json audio_action = {{"type", "copy"}};
};

nlohmann::json operation_json(const OperationSetup& setup);
// Gives an operation its tracks and kept originals; source.audio and audioAction become the first track's, as the
// planner writes them for older readers.
void add_audio_tracks(nlohmann::json& operation, const std::vector<TrackSetup>& tracks,
                      const std::vector<OriginalSetup>& originals = {});
nlohmann::json plan_json(const std::string& plan_id, const std::vector<OperationSetup>& operations);
// The argument object of execute_plan: {"args": {"plan": ...}}.
nlohmann::json execute_plan_arguments(const nlohmann::json& plan);

}  // namespace trackweld::testing
