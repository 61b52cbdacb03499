#include "execution/plan_records.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "execution/plan.hpp"

namespace trackweld::execution::records {

namespace {

using T = Type;
using P = Presence;
constexpr double unbounded = std::numeric_limits<double>::infinity();

constexpr std::string_view schema_versions[] = {plan_schema_version};
constexpr std::string_view existing_outputs[] = {"replace", "skip-complete"};
constexpr std::string_view containers[] = {"mp4", "m4v", "mov", "mkv", "webm", "ts", "m2ts", "mts"};
constexpr std::string_view pad_modes[] = {"clone", "black"};
constexpr std::string_view audio_codecs[] = {"aac", "flac", "opus"};
constexpr std::string_view subtitle_actions[] = {"copy", "convert", "drop"};
constexpr std::string_view subtitle_codecs[] = {"mov_text", "srt", "ass", "webvtt"};
constexpr std::string_view copy_or_drop[] = {"copy", "drop"};
constexpr std::string_view speed_conforms[] = {"keepPitch", "pitchFollowsSpeed"};
constexpr std::string_view channel_operations[] = {"keep", "downmix", "dualMono", "pick"};
constexpr std::string_view channel_layouts[] = {"mono", "stereo", "5.1", "7.1"};

constexpr Range seconds(double min, double max, bool min_exclusive = false) {
  return Range{min, max, min_exclusive, "seconds"};
}
constexpr Range count(double min, double max) { return Range{min, max}; }

const Field execute_plan_args[] = {
    {"plan", T::Record, P::Required, "ExecutionPlan"},
};

const Field execution_plan[] = {
    {.key = "id", .type = T::Text, .about = "becomes the execution id of every event"},
    {.key = "schemaVersion", .type = T::Text, .choices = schema_versions, .about = "the plan format"},
    {.key = "createdAt", .type = T::Text},
    {.key = "settingsSnapshot", .type = T::Any, .about = "the batch settings the plan was built from"},
    {.key = "tasksSnapshot", .type = T::Any, .about = "the task list it was built from"},
    {.key = "operations", .type = T::List, .record = "ReplacementOperation", .about = "the work, in plan order"},
    {.key = "totals", .type = T::Record, .record = "PlanTotals"},
    {.key = "warnings", .type = T::Any},
    {.key = "errors", .type = T::Any},
    {.key = "status", .type = T::Text},
    {.key = "startedAt", .type = T::Text, .presence = P::Optional},
    {.key = "finishedAt", .type = T::Text, .presence = P::Optional},
    {.key = "simultaneousOperations",
     .type = T::U32,
     .presence = P::Omissible,
     .range = Range{0, max_simultaneous_operations, false, {}, Wording::Expected, "auto"},
     .default_value = "1",
     .about = "how many operations run at once; 0 is auto (the machine's cores, at most 4)"},
    {.key = "existingOutputs",
     .type = T::Text,
     .presence = P::Optional,
     .choices = existing_outputs,
     .about = "a file already at an output's name: replaced (also when absent), or kept when it passes the check"},
    {.key = "speedConform",
     .type = T::Text,
     .presence = P::Optional,
     .choices = speed_conforms,
     .about = "how a track with a speed is conformed: its pitch kept (also when absent), or following the speed"},
};

const Field plan_totals[] = {
    {"tasks", T::U32},
    {"enabledTasks", T::U32},
    {"operations", T::U32},
    {"estTotalDurationSec", T::Number},
};

const Field replacement_operation[] = {
    {.key = "id", .type = T::Text, .about = "the operationId of every event about it"},
    {.key = "taskId", .type = T::Text},
    {.key = "taskIndex", .type = T::U32},
    {.key = "operationIndexInTask", .type = T::U32},
    {.key = "operationIndexInPlan", .type = T::U32},
    {.key = "source", .type = T::Record, .record = "OperationSource"},
    {.key = "output", .type = T::Record, .record = "OperationOutput"},
    {.key = "durationMode", .type = T::Text, .about = "exactly \"shortest\" lets ffmpeg end at the shorter input"},
    {.key = "longestExtensionMode", .type = T::Text, .presence = P::Ignored, .about = "the video action carries it"},
    {.key = "effectiveDurationSec", .type = T::Number, .range = seconds(0, max_length_sec)},
    {.key = "cutAtSec",
     .type = T::Number,
     .presence = P::Optional,
     .range = seconds(0, max_length_sec, true),
     .about = "the output is cut at this length; null: no cut; absent: a plan saved before the key, upgraded"},
    {.key = "videoAction", .type = T::Record, .record = "VideoAction"},
    {.key = "audioAction", .type = T::Record, .record = "AudioAction", .about = "the audio of source.audio"},
    {.key = "keepNonAudioStreams", .type = T::Boolean, .presence = P::Ignored, .about = "the stream plan carries it"},
    {.key = "streamPlan", .type = T::Record, .presence = P::Optional, .record = "StreamPlan"},
    {.key = "audioTracks",
     .type = T::List,
     .presence = P::Optional,
     .record = "AudioTrack",
     .about = "every new audio track, at least one; source.audio and audioAction then repeat the first"},
    {.key = "originalAudio",
     .type = T::List,
     .presence = P::Optional,
     .record = "OriginalAudio",
     .about = "the video's own audio streams kept after the new tracks (with audioTracks only), none twice"},
    {.key = "status", .type = T::Text},
    {.key = "startedAt", .type = T::Text, .presence = P::Optional},
    {.key = "finishedAt", .type = T::Text, .presence = P::Optional},
    {.key = "progress", .type = T::Number, .presence = P::Optional},
    {.key = "errorMessage", .type = T::Text, .presence = P::Optional},
};

const Field operation_source[] = {
    {"video", T::Record, P::Required, "VideoAsset"},
    {"audio", T::Record, P::Required, "AudioAsset"},
};

#define TRACKWELD_ASSET_FIELDS(probe_record)                                                                     \
  {.key = "id", .type = T::Text}, {.key = "path", .type = T::Text, .about = "an absolute path, read by ffmpeg"}, \
      {.key = "filename", .type = T::Text}, {.key = "stem", .type = T::Text}, {.key = "ext", .type = T::Text},   \
      {.key = "probe", .type = T::Record, .presence = P::Optional, .record = probe_record},                      \
      {.key = "status", .type = T::Text}, {.key = "errorReason", .type = T::Text, .presence = P::Optional},      \
      {.key = "addedAtMs", .type = T::Number},                                                                   \
      {.key = "enabled", .type = T::Boolean, .presence = P::Omissible, .default_value = "true"},

const Field video_asset[] = {TRACKWELD_ASSET_FIELDS("VideoProbe")};
const Field audio_asset[] = {TRACKWELD_ASSET_FIELDS("AudioProbe")};
#undef TRACKWELD_ASSET_FIELDS

// The probe records ride along whole, as the UI holds them; only these keys are read (the output check's
// expectations), the rest is not examined.
const Field video_probe[] = {
    {.key = "durationSec", .type = T::Number, .range = seconds(0, unbounded), .about = "0 is unknown"},
    {.key = "fps", .type = T::Number},
    {.key = "hasSubtitles", .type = T::Boolean},
    {.key = "hasChapters", .type = T::Boolean},
    {.key = "timecode", .type = T::Text, .presence = P::Optional},
};
const Field audio_probe[] = {
    {.key = "durationSec", .type = T::Number, .range = seconds(0, unbounded), .about = "0 is unknown"},
    {.key = "sampleRate",
     .type = T::U32,
     .presence = P::Optional,
     .about = "for a conform's exact rates; 0 is unknown"},
};

const Field operation_output[] = {
    {.key = "folder", .type = T::Text},
    {.key = "filename", .type = T::Text, .about = "one name, no slash, its extension the container's"},
    {.key = "fullPath", .type = T::Text, .about = "folder joined with filename"},
    {.key = "container", .type = T::Text, .choices = containers},
};

const Field re_encode[] = {
    {.key = "codec", .type = T::Text},
    {.key = "preset", .type = T::Text},
    {.key = "crf", .type = T::U32, .range = count(0, max_crf)},
    {.key = "padMode",
     .type = T::Text,
     .presence = P::Omissible,
     .choices = pad_modes,
     .about = "absent: a plan saved before the planner chose the pad, upgraded from reason"},
    {.key = "padSec",
     .type = T::Number,
     .presence = P::Omissible,
     .range = seconds(0, max_pad_sec),
     .required_when = When{"padMode", When::Test::Given}},
    {.key = "reason",
     .type = T::Text,
     .presence = P::Omissible,
     .required_when = When{"padMode", When::Test::NotGiven},
     .about = "\"black_frame\" pads with black, any other word repeats the last frame"},
};
const Variant video_actions[] = {{"copy", {}}, {"re_encode", re_encode}};

const Field transcode[] = {
    {.key = "codec", .type = T::Text, .choices = audio_codecs},
    {.key = "bitrateKbps",
     .type = T::U32,
     .presence = P::Optional,
     .range = count(1, max_bitrate_kbps),
     .required_when = When{"codec", When::Test::IsNot, "flac"},
     .about = "FLAC is lossless and has none"},
};
const Variant audio_actions[] = {{"copy", {}}, {"transcode", transcode}};

const Field stream_plan[] = {
    {.key = "subtitles", .type = T::List, .record = "SubtitlePlan", .about = "in output order, none twice"},
    {.key = "attachments", .type = T::Text, .choices = copy_or_drop},
    {.key = "dataStreams", .type = T::Text, .presence = P::Optional, .choices = copy_or_drop},
};

const Field subtitle_plan[] = {
    {.key = "index", .type = T::U32, .about = "the stream's place among the video's subtitle streams"},
    {.key = "action", .type = T::Text, .choices = subtitle_actions},
    {.key = "codec",
     .type = T::Text,
     .presence = P::Omissible,
     .choices = subtitle_codecs,
     .required_when = When{"action", When::Test::Is, "convert"}},
};

const Field audio_track[] = {
    {.key = "audio", .type = T::Record, .record = "AudioAsset"},
    {.key = "audioAction", .type = T::Record, .record = "AudioAction"},
    {.key = "language", .type = T::Text, .about = "written as given, \"und\" included; not empty"},
    {.key = "title", .type = T::Text, .presence = P::Optional},
    {.key = "offsetMs",
     .type = T::Integer,
     .range = Range{-max_offset_ms, max_offset_ms, false, {}, Wording::Interval},
     .about = "later (+) or its beginning dropped (-)"},
    {.key = "default", .type = T::Boolean},
    {.key = "speed",
     .type = T::Record,
     .presence = P::Optional,
     .record = "Speed",
     .about = "its rate against the picture's; absent: 1; the track is then transcoded and conformed"},
    {.key = "sync", .type = T::Any, .presence = P::Optional, .about = "how its offset was found, for the report"},
    {.key = "gainDb",
     .type = T::Number,
     .presence = P::Optional,
     .range = Range{-max_gain_db, max_gain_db, false, {}, Wording::Interval},
     .about = "one linear gain in dB that lands it on the delivery profile's loudness; the track is then transcoded"},
    {.key = "loudness",
     .type = T::Any,
     .presence = P::Optional,
     .about = "its measurement before the run and what the gain reaches, for the report"},
    {.key = "channels",
     .type = T::Record,
     .presence = P::Optional,
     .record = "TrackChannels",
     .about = "what its channels are made of; absent: the file's own; the track is then transcoded"},
    {.key = "audioDescription",
     .type = T::Boolean,
     .presence = P::Optional,
     .about = "marked for the visually impaired, where the container carries it; absent: false"},
    {.key = "commentary",
     .type = T::Boolean,
     .presence = P::Optional,
     .about = "marked as a commentary, where the container carries it; absent: false"},
};

const Field track_channels[] = {
    {.key = "operation",
     .type = T::Text,
     .choices = channel_operations,
     .about = "keep, the BS.775 stereo downmix, dual mono or picked channels"},
    {.key = "layout", .type = T::Text, .choices = channel_layouts, .about = "the track's layout"},
    {.key = "from",
     .type = T::Text,
     .presence = P::Optional,
     .choices = channel_layouts,
     .about = "the layout the operation starts from: the stems' own, or the downmixed file's"},
    {.key = "stems",
     .type = T::List,
     .presence = P::Optional,
     .record = "AudioAsset",
     .about = "mono files joined in the layout's order (from), the first being the track's audio"},
    {.key = "pick",
     .type = T::Text,
     .presence = P::Optional,
     .required_when = When{"operation", When::Test::Is, "pick"},
     .about = "the file's channels from 0, comma-separated, one per channel of the layout"},
};

const Field speed[] = {
    {.key = "numerator", .type = T::U32, .range = count(1, max_speed_term)},
    {.key = "denominator", .type = T::U32, .range = count(1, max_speed_term)},
};

const Field original_audio[] = {
    {.key = "index", .type = T::U32, .about = "the video's audio stream 0:a:index"},
    {.key = "audioAction", .type = T::Record, .record = "AudioAction"},
};

const Record all_records[] = {
    {.name = "ExecutePlanArgs", .noun = "args", .fields = execute_plan_args, .about = "the arguments of execute_plan"},
    {.name = "ExecutionPlan", .noun = "plan", .fields = execution_plan},
    {.name = "PlanTotals", .noun = "totals", .fields = plan_totals, .about = "counts for display"},
    {.name = "ReplacementOperation", .noun = "operation", .fields = replacement_operation},
    {.name = "OperationSource", .noun = "source", .fields = operation_source},
    {.name = "VideoAsset",
     .noun = "video",
     .fields = video_asset,
     .about = "a file entry of a task, as the UI holds it"},
    {.name = "AudioAsset",
     .noun = "audio",
     .fields = audio_asset,
     .about = "a file entry of a task, as the UI holds it"},
    {.name = "VideoProbe",
     .noun = "probe",
     .fields = video_probe,
     .about = "the keys of the video's probe record that are read; the rest of it is not examined"},
    {.name = "AudioProbe",
     .noun = "probe",
     .fields = audio_probe,
     .about = "the keys of the audio's probe record that are read; the rest of it is not examined"},
    {.name = "OperationOutput", .noun = "output", .fields = operation_output},
    {.name = "VideoAction",
     .noun = "videoAction",
     .fields = {},
     .tag = "type",
     .variants = video_actions,
     .about = "other keys are ignored, so a copy may carry leftovers"},
    {.name = "AudioAction", .noun = "audioAction", .fields = {}, .tag = "type", .variants = audio_actions},
    {.name = "StreamPlan", .noun = "streamPlan", .fields = stream_plan},
    {.name = "SubtitlePlan", .noun = "subtitle", .fields = subtitle_plan},
    {.name = "AudioTrack", .noun = "audio track", .fields = audio_track},
    {.name = "Speed",
     .noun = "speed",
     .fields = speed,
     .about = "an exact fraction: 1001/960 is a 25 fps dub under 23.976"},
    {.name = "OriginalAudio", .noun = "original audio", .fields = original_audio},
    {.name = "TrackChannels", .noun = "channels", .fields = track_channels},
};

constexpr const char* type_names[] = {"text", "number", "u32", "integer", "boolean", "any", "record", "list"};
constexpr const char* presence_names[] = {"required", "optional", "omissible", "ignored"};
constexpr const char* test_names[] = {"given", "notGiven", "is", "isNot"};

nlohmann::ordered_json field_json(const Field& field) {
  nlohmann::ordered_json out = {{"key", field.key},
                                {"type", type_names[static_cast<int>(field.type)]},
                                {"presence", presence_names[static_cast<int>(field.presence)]}};
  if (!field.record.empty()) out["record"] = field.record;
  if (!field.choices.empty()) {
    out["choices"] = nlohmann::ordered_json::array();
    for (auto choice : field.choices) out["choices"].push_back(choice);
  }
  if (field.range) {
    // Whole numbers are printed as integers, as the UI writes them.
    auto number = [](double value) {
      return value == static_cast<double>(static_cast<std::int64_t>(value))
                 ? nlohmann::ordered_json(std::int64_t(value))
                 : nlohmann::ordered_json(value);
    };
    nlohmann::ordered_json range = {{field.range->min_exclusive ? "above" : "min", number(field.range->min)}};
    if (field.range->max != unbounded) range["max"] = number(field.range->max);
    if (!field.range->unit.empty()) range["unit"] = field.range->unit;
    out["range"] = std::move(range);
  }
  if (field.required_when) {
    nlohmann::ordered_json when = {{"key", field.required_when->key},
                                   {"test", test_names[static_cast<int>(field.required_when->test)]}};
    if (!field.required_when->value.empty()) when["value"] = field.required_when->value;
    out["requiredWhen"] = std::move(when);
  }
  if (!field.default_value.empty()) out["default"] = nlohmann::ordered_json::parse(field.default_value);
  if (!field.about.empty()) out["about"] = field.about;
  return out;
}

nlohmann::ordered_json fields_json(std::span<const Field> fields) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& field : fields) out.push_back(field_json(field));
  return out;
}

}  // namespace

std::span<const Record> all() { return all_records; }

const Record& named(std::string_view name) {
  for (const auto& record : all_records) {
    if (record.name == name) return record;
  }
  throw std::logic_error("no plan record is named " + std::string(name));
}

const Field* field_of(const Record& record, std::string_view variant, std::string_view key) {
  for (const auto& field : record.fields) {
    if (field.key == key) return &field;
  }
  for (const auto& entry : record.variants) {
    if (entry.tag_value != variant) continue;
    for (const auto& field : entry.fields) {
      if (field.key == key) return &field;
    }
  }
  return nullptr;
}

nlohmann::ordered_json contract_json() {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& record : all_records) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    if (!record.about.empty()) entry["about"] = record.about;
    entry["fields"] = fields_json(record.fields);
    if (!record.tag.empty()) {
      entry["tag"] = record.tag;
      nlohmann::ordered_json variants = nlohmann::ordered_json::object();
      for (const auto& variant : record.variants)
        variants[std::string(variant.tag_value)] = {{"fields", fields_json(variant.fields)}};
      entry["variants"] = std::move(variants);
    }
    out[std::string(record.name)] = std::move(entry);
  }
  return out;
}

}  // namespace trackweld::execution::records
