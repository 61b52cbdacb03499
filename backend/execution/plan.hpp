#pragma once
// The execution plan as the UI's planner sends it with execute_plan. The backend only decodes plans
// (strictly: a plan that does not decode never runs) and never writes one back. The planner decides every
// ffmpeg choice (pad mode and length, cut point) and writes it into the operation; a plan saved before it
// did is upgraded once, in the decoder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/output_names.hpp"
#include "ffmpeg/container_catalogue.hpp"
#include "media/probe_records.hpp"

namespace trackweld::execution {

struct PlanTotals {
  std::uint32_t tasks = 0;
  std::uint32_t enabled_tasks = 0;
  std::uint32_t operations = 0;
  double est_total_duration_sec = 0;
};

// One file entry of a task, as the UI holds it.
template <class Probe>
struct FileAsset {
  std::string id;
  std::string path;
  std::string filename;
  std::string stem;
  std::string ext;
  std::optional<Probe> probe;
  std::string status;
  std::optional<std::string> error_reason;
  double added_at_ms = 0;
  bool is_enabled = true;
};
using VideoAsset = FileAsset<media::VideoProbe>;
using AudioAsset = FileAsset<media::AudioProbe>;

struct OperationSource {
  VideoAsset video;
  AudioAsset audio;
};

// The three spellings of the path agree: `full_path` is `folder` joined with `filename` (as the planner joins
// them: trailing separators of the folder dropped, one added), and the file name's extension is the
// container's ("mp4" → ".mp4", any case), in at most max_output_name_bytes; the decoder refuses a plan where
// they do not.
struct OperationOutput {
  std::string folder;
  std::string filename;
  std::string full_path;
  // The output's container ("container" in the plan, by its catalogue name), which the file name's extension
  // follows: one of the catalogue's video containers, never null.
  const ffmpeg::ContainerInfo* container = ffmpeg::container_catalogue().output_named("mp4");
};

// The longest output file name, in bytes: the file-name limit less what the temporary name ffmpeg writes first
// adds to it (235).
inline constexpr std::size_t max_output_name_bytes = max_file_name_bytes - temporary_name_extra_bytes;

struct VideoCopy {};
// How the picture is extended to the audio's length: its last frame repeated, or black frames.
enum class PadMode { Clone, Black };
struct VideoReEncode {
  std::string codec;
  std::string preset;
  std::uint32_t crf = 0;              // 0..max_crf
  PadMode pad_mode = PadMode::Clone;  // "padMode": "clone" | "black"
  double pad_sec = 0;                 // "padSec": how long the picture is extended, 0..max_pad_sec
};
using VideoAction = std::variant<VideoCopy, VideoReEncode>;

struct AudioCopy {};
struct AudioTranscode {
  std::string codec;              // "aac", "flac" or "opus"
  std::uint32_t bitrate_kbps = 0;  // "bitrateKbps", 1..max_bitrate_kbps; FLAC has none (0 when left out)
};
using AudioAction = std::variant<AudioCopy, AudioTranscode>;

// One new audio track of the output ("audioTracks"), in output order. The planner has chosen every value:
// the language code in the form the container expects, the title, which track is the default, and a copy
// only where the container carries the offset without re-encoding.
struct AudioTrack {
  AudioAsset audio;                  // its path is the track's ffmpeg input
  AudioAction audio_action;          // "audioAction"
  std::string language;              // written as given ("und" included)
  std::optional<std::string> title;  // none: no title tag
  std::int32_t offset_ms = 0;        // "offsetMs", -60000..60000: later (+) or its beginning dropped (-)
  bool is_default = false;           // "default"
};
inline constexpr std::int32_t max_offset_ms = 60000;

// The bounds of the plan's other numbers that reach ffmpeg's command line or the output check; the decoder
// refuses a plan outside them, naming the field and the range. Lengths are in seconds: "effectiveDurationSec"
// from 0 and "cutAtSec" from above 0, both up to max_length_sec (11.5 days); "padSec" from 0 to a day; a
// probe's "durationSec" any finite length from 0 (0 is unknown).
inline constexpr double max_length_sec = 1e6;
inline constexpr double max_pad_sec = 86400;
inline constexpr std::uint32_t max_crf = 51;               // x264's and x265's scale
inline constexpr std::uint32_t max_bitrate_kbps = 5000;    // past every lossy codec's top rate

// One of the source video's own audio streams kept after the new tracks ("originalAudio"): "0:a:index".
struct OriginalAudio {
  std::uint32_t index = 0;
  AudioAction audio_action;
};

// What becomes of the video's other streams ("streamPlan"), decided by the planner for the output's container.
// Without one, every subtitle stream is copied and attachments and data streams are left out.
enum class SubtitleAction { Copy, Convert, Drop };
struct SubtitlePlan {
  std::uint32_t index = 0;  // the stream's place among the video's subtitle streams ("0:s:N")
  SubtitleAction action = SubtitleAction::Copy;
  std::string codec;        // Convert: "mov_text", "srt", "ass" or "webvtt"
};
struct StreamPlan {
  std::vector<SubtitlePlan> subtitles;  // in output order; a dropped one is listed too
  bool copy_attachments = false;        // "attachments": "copy" | "drop"
  bool copy_data_streams = false;       // "dataStreams": "copy" | "drop" (left out: drop)

  // The subtitle streams the output carries.
  std::uint32_t kept_subtitles() const;
};

struct ReplacementOperation {
  std::string id;
  std::string task_id;
  std::uint32_t task_index = 0;
  std::uint32_t operation_index_in_task = 0;
  std::uint32_t operation_index_in_plan = 0;
  OperationSource source;
  OperationOutput output;
  std::string duration_mode;  // "shortest" or "longest"
  double effective_duration_sec = 0;
  // "cutAtSec": the output is cut at this length ("-t"); none in "longest" mode, and in "shortest" mode
  // when the length is unknown (ffmpeg's "-shortest" then decides).
  std::optional<double> cut_at_sec;
  VideoAction video_action;
  AudioAction audio_action;
  std::optional<StreamPlan> stream_plan;  // "streamPlan"
  // "audioTracks": every new audio track of the output, at least one. Empty: the one track of
  // source.audio with audio_action, as plans have always had it (source.audio and audioAction then repeat
  // the first track for older readers and are not used).
  std::vector<AudioTrack> audio_tracks;
  std::vector<OriginalAudio> original_audio;  // "originalAudio": kept after the new tracks, in this order
  std::string status;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::optional<double> progress;
  std::optional<std::string> error_message;
};

// What becomes of a file already at an output's name ("existingOutputs"): replaced once the new output is whole
// and checked ("replace", also when the key is absent), or kept when it passes the output check for its
// operation ("skip-complete"), which then ends "skipped".
enum class ExistingOutputs { Replace, SkipComplete };

struct ExecutionPlan {
  std::string id;
  std::string schema_version;
  std::string created_at;
  nlohmann::json settings_snapshot;
  nlohmann::json tasks_snapshot;
  std::vector<ReplacementOperation> operations;
  PlanTotals totals;
  nlohmann::json warnings;
  nlohmann::json errors;
  std::string status;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  // "simultaneousOperations": how many operations run at once; 0 is "auto" (the runner picks by the
  // machine's cores). A plan without the key runs one at a time.
  std::uint32_t simultaneous_operations = 1;
  ExistingOutputs existing_outputs = ExistingOutputs::Replace;  // "existingOutputs"
};

// The most operations a plan may ask to run at once.
inline constexpr std::uint32_t max_simultaneous_operations = 8;

struct ExecutePlanArgs {
  ExecutionPlan plan;
};

struct CancelExecutionArgs {
  std::string execution_id;
};

// Every file ffmpeg reads for the operation: the video, the audio, and each new track's audio.
std::vector<const std::string*> input_paths(const ReplacementOperation& operation);

// Strict readers; throw decode::DecodeError whose text names where in the plan the fault sits.
ExecutePlanArgs decode_execute_plan_args(const nlohmann::json& value);
ExecutionPlan decode_execution_plan(const nlohmann::json& value);
ReplacementOperation decode_operation(const nlohmann::json& value);
CancelExecutionArgs decode_cancel_execution_args(const nlohmann::json& value);

}  // namespace trackweld::execution
