#include "execution/plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_decode.hpp"

namespace trackweld::execution {

using decode::DecodeError;
using Json = nlohmann::json;

namespace {

// Runs a nested reader and names the place of a failure, so a refusal reads
// "in plan.operations[2].source.video: missing field `path`".
template <class Fn>
auto within(const std::string& where, Fn&& read) {
  try {
    return read();
  } catch (const DecodeError& e) {
    std::string what = e.what();
    if (what.starts_with("in ")) throw DecodeError("in " + where + "." + what.substr(3));
    throw DecodeError("in " + where + ": " + what);
  }
}

// Present and of any type, null included; kept as it came.
Json required_any(const Json& object, std::string_view key) { return decode::field(object, key); }

template <class T, class ReadItem>
std::vector<T> required_list(const Json& object, std::string_view key, ReadItem&& read_item) {
  const Json& list = decode::field(object, key);
  if (!list.is_array()) decode::wrong_type(key, list, "a sequence");
  std::vector<T> items;
  items.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    items.push_back(within(std::string(key) + "[" + std::to_string(i) + "]", [&] { return read_item(list[i]); }));
  }
  return items;
}

// A nested record under a required key.
template <class ReadRecord>
auto required_record(const Json& object, std::string_view key, ReadRecord&& read_record) {
  const Json& value = decode::field(object, key);
  return within(std::string(key), [&] {
    decode::require_object(value, key);
    return read_record(value);
  });
}

// Left out: one at a time, as plans were run before the key existed. Present: 0 (auto) to 8, nothing else
// (null included).
std::uint32_t decode_simultaneous_operations(const Json& plan) {
  constexpr std::string_view key = "simultaneousOperations";
  auto it = plan.find(key);
  if (it == plan.end()) return 1;
  std::uint32_t count = decode::as_u32(*it, key);
  if (count > max_simultaneous_operations) {
    throw DecodeError("`" + std::string(key) + "`: " + std::to_string(count) +
                      " is out of range, expected 0 (auto) to " + std::to_string(max_simultaneous_operations));
  }
  return count;
}

// A number for a refusal, as a person writes it: "-5", "0.04", "1e+308".
std::string bound_text(double value) {
  return value == std::floor(value) && std::abs(value) < 1e15 ? std::to_string(static_cast<long long>(value))
                                                              : Json(value).dump();
}
std::string number_text(double value) { return std::isfinite(value) ? bound_text(value) : "not a finite number"; }

// Seconds within [low, high] (no upper bound when `high` is infinite); above `low` only when `low_open`. A refusal
// names the key and the range.
double seconds_within(double value, std::string_view key, double low, double high, bool low_open = false) {
  const bool inside = std::isfinite(value) && (low_open ? value > low : value >= low) && value <= high;
  if (inside) return value;
  std::string range = std::isinf(high) ? bound_text(low) + " or more"
                      : low_open       ? "more than " + bound_text(low) + " and at most " + bound_text(high)
                                       : bound_text(low) + " to " + bound_text(high);
  throw DecodeError("`" + std::string(key) + "`: " + number_text(value) + " is outside the allowed range, " + range +
                    " seconds");
}

std::uint32_t count_within(std::uint32_t value, std::string_view key, std::uint32_t low, std::uint32_t high) {
  if (value >= low && value <= high) return value;
  throw DecodeError("`" + std::string(key) + "`: " + std::to_string(value) + " is outside the allowed range, " +
                    std::to_string(low) + " to " + std::to_string(high));
}

PlanTotals decode_totals(const Json& value) {
  PlanTotals totals;
  totals.tasks = decode::required_u32(value, "tasks");
  totals.enabled_tasks = decode::required_u32(value, "enabledTasks");
  totals.operations = decode::required_u32(value, "operations");
  totals.est_total_duration_sec = decode::required_f64(value, "estTotalDurationSec");
  return totals;
}

template <class Probe, class DecodeProbe>
FileAsset<Probe> decode_asset(const Json& value, DecodeProbe&& decode_probe) {
  FileAsset<Probe> asset;
  asset.id = decode::required_string(value, "id");
  asset.path = decode::required_string(value, "path");
  asset.filename = decode::required_string(value, "filename");
  asset.stem = decode::required_string(value, "stem");
  asset.ext = decode::required_string(value, "ext");
  if (const Json* probe = decode::optional_field(value, "probe")) {
    asset.probe = within("probe", [&] {
      decode::require_object(*probe, "probe");
      auto decoded = decode_probe(*probe);
      // The output check expects the lengths of the probes; 0 is unknown, nothing is below it.
      seconds_within(decoded.duration_sec, "durationSec", 0, std::numeric_limits<double>::infinity());
      return decoded;
    });
  }
  asset.status = decode::required_string(value, "status");
  asset.error_reason = decode::optional_string(value, "errorReason");
  asset.added_at_ms = decode::required_f64(value, "addedAtMs");
  // Only a missing key takes the default; an explicit null is a fault.
  if (value.contains("enabled")) asset.is_enabled = decode::as_bool(value["enabled"], "enabled");
  return asset;
}

OperationSource decode_source(const Json& value) {
  OperationSource source;
  source.video = required_record(value, "video", [](const Json& v) {
    return decode_asset<media::VideoProbe>(v, [](const Json& p) { return media::decode_video_probe(p); });
  });
  source.audio = required_record(value, "audio", [](const Json& v) {
    return decode_asset<media::AudioProbe>(v, [](const Json& p) { return media::decode_audio_probe(p); });
  });
  return source;
}

[[noreturn]] void unknown_variant(const std::string& type, std::string_view expected) {
  throw DecodeError("unknown variant `" + type + "`, expected " + std::string(expected));
}

// A value of a key that names one of a few choices; anything else is refused with the key and the choices.
std::string one_of(const Json& object, std::string_view key, std::initializer_list<std::string_view> choices) {
  std::string value = decode::required_string(object, key);
  std::string listed;
  for (auto choice : choices) {
    if (value == choice) return value;
    listed += (listed.empty() ? "`" : ", `") + std::string(choice) + "`";
  }
  throw DecodeError("`" + std::string(key) + "`: unknown variant `" + value + "`, expected one of " + listed);
}

// The output's container: one the catalogue writes outputs in, by its name; any other is refused with the choices.
const ffmpeg::ContainerInfo* decode_container(const Json& object) {
  const std::string value = decode::required_string(object, "container");
  const auto& catalogue = ffmpeg::container_catalogue();
  if (const auto* info = catalogue.output_named(value)) return info;
  std::string listed;
  for (const auto* info : catalogue.outputs()) listed += (listed.empty() ? "`" : ", `") + info->name + "`";
  throw DecodeError("`container`: unknown variant `" + value + "`, expected one of " + listed);
}

// The folder as the planner ends it before a name: its trailing separators dropped, then the one it uses
// (a backslash for a folder written with backslashes only).
std::string folder_prefix(std::string_view folder) {
  const bool backslashes = folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  return std::string(folder) + (backslashes ? '\\' : '/');
}

std::string json_text(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The events and the report name the output by `filename`, ffmpeg writes `fullPath` with the muxer
// `container` picks: a plan where they tell of different files is refused, whatever wrote it.
void check_output_agrees(const OperationOutput& output) {
  const std::string& name = output.filename;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw DecodeError("`filename`: " + json_text(name) + " is not a file name (expected one name, with no slash)");
  }
  if (name.size() > max_output_name_bytes) {
    throw DecodeError("`filename`: " + std::to_string(name.size()) + " bytes long, at most " +
                      std::to_string(max_output_name_bytes) + " allowed (the file-name limit less the " +
                      std::to_string(temporary_name_extra_bytes) + " bytes of the temporary name written first)");
  }
  const std::string_view container = output.container->name;
  const auto dot = name.rfind('.');
  const std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  if (dot == std::string::npos || !equal_ignoring_ascii_case(extension, container)) {
    throw DecodeError("`container`: `" + std::string(container) + "` contradicts the file name " + json_text(name) +
                      ", expected its extension to be `." + std::string(container) + "`");
  }
  const std::string joined = folder_prefix(output.folder) + name;
  if (output.full_path != joined) {
    throw DecodeError("`fullPath`: " + json_text(output.full_path) + " is not `folder` joined with `filename`, " +
                      json_text(joined));
  }
}

OperationOutput decode_output(const Json& value) {
  OperationOutput output;
  output.folder = decode::required_string(value, "folder");
  output.filename = decode::required_string(value, "filename");
  output.full_path = decode::required_string(value, "fullPath");
  // A plan may come from a file given to `invoke`: a container the builder has no muxer for never runs.
  output.container = decode_container(value);
  check_output_agrees(output);
  return output;
}

SubtitlePlan decode_subtitle_plan(const Json& value) {
  decode::require_object(value, "subtitle");
  SubtitlePlan subtitle;
  subtitle.index = decode::required_u32(value, "index");
  std::string action = one_of(value, "action", {"copy", "convert", "drop"});
  subtitle.action = action == "copy"      ? SubtitleAction::Copy
                    : action == "convert" ? SubtitleAction::Convert
                                          : SubtitleAction::Drop;
  // The codec is read wherever it is written, so a misspelt one is refused even beside a copy.
  if (value.contains("codec") || subtitle.action == SubtitleAction::Convert) {
    subtitle.codec = one_of(value, "codec", {"mov_text", "srt", "ass", "webvtt"});
  }
  if (subtitle.action != SubtitleAction::Convert) subtitle.codec.clear();
  return subtitle;
}

StreamPlan decode_stream_plan(const Json& value) {
  StreamPlan plan;
  plan.subtitles = required_list<SubtitlePlan>(value, "subtitles", decode_subtitle_plan);
  for (std::size_t i = 0; i < plan.subtitles.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (plan.subtitles[i].index == plan.subtitles[j].index) {
        throw DecodeError("subtitle stream " + std::to_string(plan.subtitles[i].index) + " is listed twice");
      }
    }
  }
  plan.copy_attachments = one_of(value, "attachments", {"copy", "drop"}) == "copy";
  if (decode::optional_field(value, "dataStreams")) {
    plan.copy_data_streams = one_of(value, "dataStreams", {"copy", "drop"}) == "copy";
  }
  return plan;
}

// What an operation written before the planner decided the ffmpeg choices leaves to be derived.
struct OlderFormat {
  std::optional<std::string> reason;  // a re-encode without "padMode": its "reason" instead
  bool lacks_cut = false;             // no "cutAtSec" key at all (null is the new format's "no cut")
};

PadMode decode_pad_mode(const Json& value) {
  std::string mode = decode::required_string(value, "padMode");
  if (mode == "clone") return PadMode::Clone;
  if (mode == "black") return PadMode::Black;
  unknown_variant(mode, "`clone` or `black`");
}

// Keys besides the tag and the variant's own keys are ignored, so a "copy" may carry leftovers.
VideoAction decode_video_action(const Json& value, OlderFormat& older) {
  std::string type = decode::required_string(value, "type");
  if (type == "copy") return VideoCopy{};
  if (type == "re_encode") {
    VideoReEncode re_encode{decode::required_string(value, "codec"), decode::required_string(value, "preset"),
                            count_within(decode::required_u32(value, "crf"), "crf", 0, max_crf)};
    if (value.contains("padMode")) {
      re_encode.pad_mode = decode_pad_mode(value);
      re_encode.pad_sec = seconds_within(decode::required_f64(value, "padSec"), "padSec", 0, max_pad_sec);
    } else {
      older.reason = decode::required_string(value, "reason");
    }
    return re_encode;
  }
  unknown_variant(type, "`copy` or `re_encode`");
}

// Plans saved before the planner wrote its decisions (bench/example-plan.json, plans kept for `invoke`)
// still run: the decisions are derived here, once, by the rules the planner and builder followed then.
// A "black_frame" reason pads with black, any other repeats the last frame; the pad fills the gap from
// the video's probed length (0 without a probe) to the effective length; "shortest" cuts at the
// effective length when it is known.
void upgrade_older_operation(ReplacementOperation& op, const OlderFormat& older) {
  auto* re_encode = std::get_if<VideoReEncode>(&op.video_action);
  if (re_encode && older.reason) {
    re_encode->pad_mode = *older.reason == "black_frame" ? PadMode::Black : PadMode::Clone;
    const auto& probe = op.source.video.probe;
    double extension = op.effective_duration_sec - (probe ? probe->duration_sec : 0.0);
    re_encode->pad_sec = std::isnan(extension) || extension < 0 ? 0.0 : extension;
    if (re_encode->pad_sec > max_pad_sec) {
      throw DecodeError("`effectiveDurationSec`: extends the picture by " + number_text(re_encode->pad_sec) +
                        " seconds past the video's length, at most " + bound_text(max_pad_sec) + " allowed");
    }
  }
  if (older.lacks_cut && op.duration_mode == "shortest" && op.effective_duration_sec > 0) {
    op.cut_at_sec = op.effective_duration_sec;
  }
}

AudioAction decode_audio_action(const Json& value) {
  std::string type = decode::required_string(value, "type");
  if (type == "copy") return AudioCopy{};
  if (type == "transcode") {
    AudioTranscode transcode{one_of(value, "codec", {"aac", "flac", "opus"}), 0};
    // FLAC is lossless: its bitrate is not asked for, and ignored when given.
    if (transcode.codec == "flac") {
      transcode.bitrate_kbps = decode::optional_u32(value, "bitrateKbps").value_or(0);
    } else {
      const std::uint32_t kbps = decode::required_u32(value, "bitrateKbps");
      transcode.bitrate_kbps = count_within(kbps, "bitrateKbps", 1, max_bitrate_kbps);
    }
    return transcode;
  }
  unknown_variant(type, "`copy` or `transcode`");
}

// "offsetMs": a JSON integer within the range; a fraction (500.5, and 500.0 too) is refused.
std::int32_t decode_offset_ms(const Json& object) {
  const Json& value = decode::field(object, "offsetMs");
  if (!value.is_number_integer()) decode::wrong_type("offsetMs", value, "an integer");
  const bool in_range = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= std::uint64_t{max_offset_ms}
                            : value.get<std::int64_t>() >= -max_offset_ms && value.get<std::int64_t>() <= max_offset_ms;
  if (!in_range) {
    throw DecodeError("`offsetMs`: " + value.dump() + " is outside -" + std::to_string(max_offset_ms) + ".." +
                      std::to_string(max_offset_ms));
  }
  return static_cast<std::int32_t>(value.get<std::int64_t>());
}

AudioTrack decode_audio_track(const Json& value) {
  decode::require_object(value, "audio track");
  AudioTrack track;
  track.audio = required_record(value, "audio", [](const Json& v) {
    return decode_asset<media::AudioProbe>(v, [](const Json& p) { return media::decode_audio_probe(p); });
  });
  track.audio_action = required_record(value, "audioAction", decode_audio_action);
  track.language = decode::required_string(value, "language");
  if (track.language.empty()) throw DecodeError("`language` is empty (\"und\" names no language)");
  track.title = decode::optional_string(value, "title");
  track.offset_ms = decode_offset_ms(value);
  track.is_default = decode::required_bool(value, "default");
  return track;
}

OriginalAudio decode_original_audio(const Json& value) {
  decode::require_object(value, "original audio");
  OriginalAudio original;
  original.index = decode::required_u32(value, "index");
  original.audio_action = required_record(value, "audioAction", decode_audio_action);
  return original;
}

}  // namespace

std::uint32_t StreamPlan::kept_subtitles() const {
  return static_cast<std::uint32_t>(std::count_if(subtitles.begin(), subtitles.end(), [](const SubtitlePlan& s) {
    return s.action != SubtitleAction::Drop;
  }));
}

std::vector<const std::string*> input_paths(const ReplacementOperation& op) {
  std::vector<const std::string*> paths = {&op.source.video.path, &op.source.audio.path};
  for (const auto& track : op.audio_tracks) paths.push_back(&track.audio.path);
  return paths;
}

ReplacementOperation decode_operation(const Json& value) {
  decode::require_object(value, "operation");
  ReplacementOperation op;
  op.id = decode::required_string(value, "id");
  op.task_id = decode::required_string(value, "taskId");
  op.task_index = decode::required_u32(value, "taskIndex");
  op.operation_index_in_task = decode::required_u32(value, "operationIndexInTask");
  op.operation_index_in_plan = decode::required_u32(value, "operationIndexInPlan");
  op.source = required_record(value, "source", decode_source);
  op.output = required_record(value, "output", decode_output);
  op.duration_mode = decode::required_string(value, "durationMode");
  op.effective_duration_sec =
      seconds_within(decode::required_f64(value, "effectiveDurationSec"), "effectiveDurationSec", 0, max_length_sec);
  OlderFormat older;
  older.lacks_cut = !value.contains("cutAtSec");
  op.cut_at_sec = decode::optional_f64(value, "cutAtSec");
  if (op.cut_at_sec) seconds_within(*op.cut_at_sec, "cutAtSec", 0, max_length_sec, true);
  op.video_action =
      required_record(value, "videoAction", [&older](const Json& v) { return decode_video_action(v, older); });
  op.audio_action = required_record(value, "audioAction", decode_audio_action);
  upgrade_older_operation(op, older);
  if (const Json* streams = decode::optional_field(value, "streamPlan")) {
    op.stream_plan = within("streamPlan", [&] {
      decode::require_object(*streams, "streamPlan");
      return decode_stream_plan(*streams);
    });
  }
  if (decode::optional_field(value, "audioTracks")) {
    op.audio_tracks = required_list<AudioTrack>(value, "audioTracks", decode_audio_track);
    if (op.audio_tracks.empty()) throw DecodeError("`audioTracks` is empty: at least one track is needed");
  }
  if (decode::optional_field(value, "originalAudio")) {
    op.original_audio = required_list<OriginalAudio>(value, "originalAudio", decode_original_audio);
    for (std::size_t i = 0; i < op.original_audio.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (op.original_audio[i].index == op.original_audio[j].index) {
          throw DecodeError("`originalAudio`: audio stream " + std::to_string(op.original_audio[i].index) +
                            " is listed twice");
        }
      }
    }
  }
  op.status = decode::required_string(value, "status");
  op.started_at = decode::optional_string(value, "startedAt");
  op.finished_at = decode::optional_string(value, "finishedAt");
  op.progress = decode::optional_f64(value, "progress");
  op.error_message = decode::optional_string(value, "errorMessage");
  return op;
}

ExecutionPlan decode_execution_plan(const Json& value) {
  decode::require_object(value, "plan");
  ExecutionPlan plan;
  plan.id = decode::required_string(value, "id");
  plan.schema_version = decode::required_string(value, "schemaVersion");
  plan.created_at = decode::required_string(value, "createdAt");
  plan.settings_snapshot = required_any(value, "settingsSnapshot");
  plan.tasks_snapshot = required_any(value, "tasksSnapshot");
  plan.operations = required_list<ReplacementOperation>(value, "operations", decode_operation);
  plan.totals = required_record(value, "totals", decode_totals);
  plan.warnings = required_any(value, "warnings");
  plan.errors = required_any(value, "errors");
  plan.status = decode::required_string(value, "status");
  plan.started_at = decode::optional_string(value, "startedAt");
  plan.finished_at = decode::optional_string(value, "finishedAt");
  plan.simultaneous_operations = decode_simultaneous_operations(value);
  if (decode::optional_field(value, "existingOutputs")) {
    plan.existing_outputs = one_of(value, "existingOutputs", {"replace", "skip-complete"}) == "skip-complete"
                                ? ExistingOutputs::SkipComplete
                                : ExistingOutputs::Replace;
  }
  return plan;
}

ExecutePlanArgs decode_execute_plan_args(const Json& value) {
  decode::require_object(value, "args");
  return ExecutePlanArgs{required_record(value, "plan", decode_execution_plan)};
}

CancelExecutionArgs decode_cancel_execution_args(const Json& value) {
  decode::require_object(value, "args");
  return CancelExecutionArgs{decode::required_string(value, "executionId")};
}

}  // namespace trackweld::execution
