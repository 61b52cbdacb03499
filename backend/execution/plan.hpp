#pragma once
// The execution plan as the UI's planner sends it with execute_plan, as far as the backend reads it. The backend
// only decodes plans (strictly, through the records declared in plan_records.hpp: a plan that does not decode
// never runs) and never writes one back; what the UI keeps in it for the record is checked, not kept. The planner
// decides every ffmpeg choice (pad mode and length, cut point) and writes it into the operation; a plan saved before it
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

namespace trackweld::execution {

// What the plan reads of a file's probe record: the output check's expectations. The rest of the record rides
// along as the UI holds it and is not examined.
struct PlanVideoProbe {
  double duration_sec = 0;  // "durationSec", 0 is unknown
  double fps = 0;
  bool has_subtitles = false;
  bool has_chapters = false;
  std::optional<std::string> timecode;
};
struct PlanAudioProbe {
  double duration_sec = 0;  // "durationSec", 0 is unknown
  std::optional<std::uint32_t> sample_rate;  // "sampleRate", for a conform's exact rates; none or 0 is unknown
};

// One file entry of a task, as far as it is read: the file ffmpeg reads, its name and its probe.
template <class Probe>
struct FileAsset {
  std::string path;
  std::string filename;
  std::optional<Probe> probe;
};
using VideoAsset = FileAsset<PlanVideoProbe>;
using AudioAsset = FileAsset<PlanAudioProbe>;

struct OperationSource {
  VideoAsset video;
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
  std::uint32_t crf = 0;  // 0..max_crf
  PadMode pad_mode = PadMode::Clone;  // "padMode": "clone" | "black"
  double pad_sec = 0;  // "padSec": how long the picture is extended, 0..max_pad_sec
};
using VideoAction = std::variant<VideoCopy, VideoReEncode>;

struct AudioCopy {};
struct AudioTranscode {
  std::string codec;  // "aac", "flac" or "opus"
  std::uint32_t bitrate_kbps = 0;  // "bitrateKbps", 1..max_bitrate_kbps; FLAC has none (0 when left out)
};
using AudioAction = std::variant<AudioCopy, AudioTranscode>;

// A new track's speed against the picture's, as an exact fraction ("speed": {"numerator", "denominator"}):
// 1001/960 is a 25 fps dub under a 23.976 fps picture. Both from 1 to max_speed_term, the ratio within
// min_speed..max_speed.
struct Speed {
  std::uint32_t numerator = 1;
  std::uint32_t denominator = 1;
  double value() const { return double(numerator) / double(denominator); }
};
inline constexpr std::uint32_t max_speed_term = 1000000;
inline constexpr double min_speed = 0.5;
inline constexpr double max_speed = 2.0;

// How a track with a speed is conformed to the picture ("speedConform"): stretched keeping its pitch, or played
// slower or faster as a tape would be, its pitch following.
enum class SpeedConform { KeepPitch, PitchFollowsSpeed };

// What a track's channels are made of ("channels"; absent: the file's channels as they are). The track is then
// transcoded, its channels made by a filter: stems (mono files) joined into one layout, in the layout's order (the
// track's own audio is the first stem), then one operation on the channels: none, the stereo downmix (ITU-R
// BS.775: centre and surrounds at -3 dB, LFE left out, each output channel's gains normalised to a sum of 1, so
// the downmix never peaks above the loudest input sample), one mono channel on both sides, or picked channels of
// the file given a layout.
enum class ChannelOperation { Keep, Downmix, DualMono, Pick };
struct TrackChannels {
  std::vector<AudioAsset> stems;  // in the joined layout's channel order; empty: the track's one file
  ChannelOperation operation = ChannelOperation::Keep;
  std::string layout;  // the track's layout: "mono", "stereo", "5.1" or "7.1"
  std::string from;  // the layout the operation starts from (the stems' own): "" where none is needed
  std::vector<std::uint32_t> pick;  // Pick: the file's channels (from 0), one per channel of `layout`
};
// The channels of each layout a track may have, in ffmpeg's order.
std::uint32_t layout_channels(std::string_view layout);
inline constexpr std::uint32_t max_picked_channel = 63;

// One new audio track of the output, in output order. A plan carries its tracks in one of two ways: one pair
// (`source.audio` with the operation's `audioAction`), or "audioTracks", where the planner has chosen every
// value: the language code in the form the container expects, the title, which track is the default, and a copy
// only where the container carries the offset without re-encoding. Both decode into a list of tracks; the one
// track of a pair has no tags, and its output stream is named by no tag, title or disposition (ffmpeg's own).
struct AudioTrack {
  AudioAsset audio;  // its path is the track's ffmpeg input
  AudioAction audio_action;  // "audioAction"
  std::optional<std::string> language;  // written as given ("und" included); none: a pair's untagged track
  std::optional<std::string> title;  // none: no title tag
  std::int32_t offset_ms = 0;  // "offsetMs", -60000..60000: later (+) or its beginning dropped (-)
  bool is_default = false;  // "default"
  std::optional<Speed> speed;  // "speed": none for 1; the track is transcoded and conformed
  std::optional<double> gain_db;  // "gainDb": one linear gain brought by loudness normalising; the track is transcoded
  std::optional<TrackChannels> channels;  // "channels": none keeps the file's own
  // Matroska's and MP4's dispositions of a track for the visually impaired, and of a commentary.
  bool audio_description = false;  // "audioDescription"
  bool commentary = false;  // "commentary"
};
inline constexpr std::int32_t max_offset_ms = 60000;
inline constexpr double max_gain_db = 60.0;  // "gainDb" within -max_gain_db..max_gain_db

// The bounds of the plan's other numbers that reach ffmpeg's command line or the output check; the decoder
// refuses a plan outside them, naming the field and the range. Lengths are in seconds: "effectiveDurationSec"
// from 0 and "cutAtSec" from above 0, both up to max_length_sec (11.5 days); "padSec" from 0 to a day; a
// probe's "durationSec" any finite length from 0 (0 is unknown).
inline constexpr double max_length_sec = 1e6;
inline constexpr double max_pad_sec = 86400;
inline constexpr std::uint32_t max_crf = 51;  // x264's and x265's scale
inline constexpr std::uint32_t max_bitrate_kbps = 5000;  // past every lossy codec's top rate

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
  std::string codec;  // Convert: "mov_text", "srt", "ass" or "webvtt"
};
struct StreamPlan {
  std::vector<SubtitlePlan> subtitles;  // in output order; a dropped one is listed too
  bool copy_attachments = false;  // "attachments": "copy" | "drop"
  bool copy_data_streams = false;  // "dataStreams": "copy" | "drop" (left out: drop)

  // The subtitle streams the output carries.
  std::uint32_t kept_subtitles() const;
};

struct ReplacementOperation {
  std::string id;
  OperationSource source;
  OperationOutput output;
  std::string duration_mode;  // "shortest" or "longest"
  double effective_duration_sec = 0;
  // "cutAtSec": the output is cut at this length ("-t"); none in "longest" mode, and in "shortest" mode
  // when the length is unknown (ffmpeg's "-shortest" then decides).
  std::optional<double> cut_at_sec;
  VideoAction video_action;
  std::optional<StreamPlan> stream_plan;  // "streamPlan"
  // Every new audio track of the output, at least one: input K+1 of ffmpeg is track K.
  std::vector<AudioTrack> audio_tracks;
  // "originalAudio": the video's own audio streams kept after the new tracks, in this order (tagged tracks only).
  std::vector<OriginalAudio> original_audio;
  SpeedConform speed_conform = SpeedConform::KeepPitch;  // the plan's "speedConform", for its tracks' speeds

  // The output's audio streams are each named: tagged, titled and given their disposition as the plan says
  // (a plan with "audioTracks"); otherwise its one new stream keeps ffmpeg's defaults.
  bool names_audio_streams() const { return !audio_tracks.empty() && audio_tracks.front().language.has_value(); }
};

// What becomes of a file already at an output's name ("existingOutputs"): replaced once the new output is whole
// and checked ("replace", also when the key is absent), or kept when it passes the output check for its
// operation ("skip-complete"), which then ends "skipped".
enum class ExistingOutputs { Replace, SkipComplete };

struct ExecutionPlan {
  std::string id;
  std::vector<ReplacementOperation> operations;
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

// Every file ffmpeg reads for the operation: the video and each new track's audio (each stem of a joined one).
std::vector<const std::string*> input_paths(const ReplacementOperation& operation);

// Strict readers; throw decode::DecodeError whose text names where in the plan the fault sits.
ExecutePlanArgs decode_execute_plan_args(const nlohmann::json& value);
ExecutionPlan decode_execution_plan(const nlohmann::json& value);
ReplacementOperation decode_operation(const nlohmann::json& value);
CancelExecutionArgs decode_cancel_execution_args(const nlohmann::json& value);

}  // namespace trackweld::execution
