#include "execution/plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/json_decode.hpp"
#include "execution/record_reader.hpp"

namespace trackweld::execution {

using decode::DecodeError;
using Json = nlohmann::json;
using records::Reader;

namespace {

// A number for a refusal, as a person writes it: "-5", "0.04", "1e+308".
std::string bound_text(double value) {
  return value == std::floor(value) && std::abs(value) < 1e15 ? std::to_string(static_cast<long long>(value))
                                                              : Json(value).dump();
}
std::string number_text(double value) { return std::isfinite(value) ? bound_text(value) : "not a finite number"; }

// Checked as declared, kept nowhere: the counts are for the UI's display.
void check_totals(const Reader& totals) {
  for (auto key : {"tasks", "enabledTasks", "operations"}) totals.u32(key);
  totals.number("estTotalDurationSec");
}

// The entry's keys are checked as declared; the path, the name and the probe's few read keys are kept.
template <class Probe, class ReadProbe>
FileAsset<Probe> read_asset(const Reader& entry, ReadProbe&& read_probe) {
  for (auto key : {"id", "stem", "ext", "status"}) entry.text(key);
  entry.maybe_text("errorReason");
  entry.number("addedAtMs");
  entry.maybe_boolean("enabled");
  FileAsset<Probe> asset;
  asset.path = entry.text("path");
  asset.filename = entry.text("filename");
  asset.probe = entry.maybe_record("probe", read_probe);
  return asset;
}

VideoAsset read_video(const Reader& entry) {
  return read_asset<PlanVideoProbe>(entry, [](const Reader& probe) {
    return PlanVideoProbe{probe.number("durationSec"), probe.number("fps"), probe.boolean("hasSubtitles"),
                          probe.boolean("hasChapters"), probe.maybe_text("timecode")};
  });
}

AudioAsset read_audio(const Reader& entry) {
  return read_asset<PlanAudioProbe>(entry, [](const Reader& probe) {
    auto rate = probe.maybe_u32("sampleRate");
    if (rate == 0u) rate.reset();
    return PlanAudioProbe{probe.number("durationSec"), rate};
  });
}

// The output's container, by its plan name. The record's choices are the catalogue's outputs (a test holds them
// equal), so a name that passed them is always found.
const ffmpeg::ContainerInfo* catalogue_container(const std::string& name) {
  if (const auto* info = ffmpeg::container_catalogue().output_named(name)) return info;
  throw DecodeError("`container`: `" + name + "` is not a container this version writes");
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

OperationOutput read_output(const Reader& value) {
  OperationOutput output;
  output.folder = value.text("folder");
  output.filename = value.text("filename");
  output.full_path = value.text("fullPath");
  // A plan may come from a file given to `invoke`: a container the builder has no muxer for never runs.
  output.container = catalogue_container(value.text("container"));
  check_output_agrees(output);
  return output;
}

SubtitlePlan read_subtitle_plan(const Reader& value) {
  SubtitlePlan subtitle;
  subtitle.index = value.u32("index");
  const std::string action = value.text("action");
  subtitle.action = action == "copy"      ? SubtitleAction::Copy
                    : action == "convert" ? SubtitleAction::Convert
                                          : SubtitleAction::Drop;
  // The codec is checked wherever it is written, so a misspelt one is refused even beside a copy.
  std::optional<std::string> codec = value.maybe_text("codec");
  if (subtitle.action == SubtitleAction::Convert) subtitle.codec = *codec;
  return subtitle;
}

StreamPlan read_stream_plan(const Reader& value) {
  StreamPlan plan;
  plan.subtitles = value.list<SubtitlePlan>("subtitles", read_subtitle_plan);
  for (std::size_t i = 0; i < plan.subtitles.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (plan.subtitles[i].index == plan.subtitles[j].index) {
        throw DecodeError("subtitle stream " + std::to_string(plan.subtitles[i].index) + " is listed twice");
      }
    }
  }
  plan.copy_attachments = value.text("attachments") == "copy";
  plan.copy_data_streams = value.maybe_text("dataStreams") == "copy";
  return plan;
}

// What an operation written before the planner decided the ffmpeg choices leaves to be derived.
struct OlderFormat {
  std::optional<std::string> reason;  // a re-encode without "padMode": its "reason" instead
  bool lacks_cut = false;             // no "cutAtSec" key at all (null is the new format's "no cut")
};

// Keys besides the tag and the variant's own keys are ignored, so a "copy" may carry leftovers.
VideoAction read_video_action(const Reader& value, OlderFormat& older) {
  if (value.variant() == "copy") return VideoCopy{};
  VideoReEncode re_encode{value.text("codec"), value.text("preset"), value.u32("crf")};
  if (auto pad_mode = value.maybe_text("padMode")) {
    re_encode.pad_mode = *pad_mode == "black" ? PadMode::Black : PadMode::Clone;
    re_encode.pad_sec = value.number("padSec");
    value.maybe_text("reason");
  } else {
    older.reason = value.text("reason");
    value.maybe_number("padSec");
  }
  return re_encode;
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

AudioAction read_audio_action(const Reader& value) {
  if (value.variant() == "copy") return AudioCopy{};
  AudioTranscode transcode{value.text("codec"), 0};
  // FLAC is lossless: its bitrate is not asked for, and not used when given.
  std::optional<std::uint32_t> kbps = value.maybe_u32("bitrateKbps");
  if (transcode.codec == "flac") {
    transcode.bitrate_kbps = kbps.value_or(0);
  } else {
    transcode.bitrate_kbps = *kbps;
  }
  return transcode;
}

// "speed": an exact fraction, its terms within the declared range and their ratio within min_speed..max_speed.
Speed read_speed(const Reader& value) {
  Speed speed{value.u32("numerator"), value.u32("denominator")};
  if (speed.value() < min_speed || speed.value() > max_speed) {
    throw DecodeError("`speed`: " + std::to_string(speed.numerator) + "/" + std::to_string(speed.denominator) +
                      " is outside 1/2..2");
  }
  return speed;
}

// "pick": the file's channels from 0, comma-separated ("6,7"), one per channel of the layout.
std::vector<std::uint32_t> read_pick(const std::string& text, std::uint32_t wanted) {
  std::vector<std::uint32_t> pick;
  std::size_t start = 0;
  while (start <= text.size() && pick.size() <= wanted) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::uint32_t channel = 0;
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, channel);
    if (error != std::errc() || stop != text.data() + end || channel > max_picked_channel) {
      throw DecodeError("`pick`: \"" + text + "\" is not a list of channels 0.." + std::to_string(max_picked_channel));
    }
    pick.push_back(channel);
    start = end + 1;
  }
  if (pick.size() != wanted) {
    throw DecodeError("`pick`: " + std::to_string(wanted) + " channels are needed for the layout");
  }
  return pick;
}

ChannelOperation channel_operation(const std::string& name) {
  if (name == "downmix") return ChannelOperation::Downmix;
  if (name == "dualMono") return ChannelOperation::DualMono;
  if (name == "pick") return ChannelOperation::Pick;
  return ChannelOperation::Keep;
}

// "channels": what each operation needs is there and agrees with the layouts (a downmix is from 5.1 or 7.1 to
// stereo, dual mono is stereo, joined stems are one mono file per channel of the layout they make).
TrackChannels read_channels(const Reader& value) {
  TrackChannels channels;
  channels.operation = channel_operation(value.text("operation"));
  channels.layout = value.text("layout");
  channels.from = value.maybe_text("from").value_or("");
  if (value.has("stems")) channels.stems = value.list<AudioAsset>("stems", read_audio);
  const auto pick = value.maybe_text("pick");
  if (!channels.stems.empty()) {
    if (channels.stems.size() < 2 || channels.stems.size() != layout_channels(channels.from)) {
      throw DecodeError("`stems`: " + std::to_string(channels.stems.size()) + " stems cannot make `from` " +
                        (channels.from.empty() ? std::string("(none)") : channels.from));
    }
  }
  switch (channels.operation) {
    case ChannelOperation::Keep:
      if (!channels.stems.empty() && channels.layout != channels.from) {
        throw DecodeError("`layout`: joined stems keep their own layout, " + channels.from);
      }
      break;
    case ChannelOperation::Downmix:
      if (channels.layout != "stereo" || (channels.from != "5.1" && channels.from != "7.1")) {
        throw DecodeError("`operation`: a downmix is from 5.1 or 7.1 (`from`) to stereo (`layout`)");
      }
      break;
    case ChannelOperation::DualMono:
      if (channels.layout != "stereo" || !channels.stems.empty()) {
        throw DecodeError("`operation`: dual mono is one file's first channel on both sides of a stereo layout");
      }
      break;
    case ChannelOperation::Pick:
      if (!pick || !channels.stems.empty()) throw DecodeError("`pick`: picked channels of one file are needed");
      channels.pick = read_pick(*pick, layout_channels(channels.layout));
      break;
  }
  if (channels.operation != ChannelOperation::Pick && pick) throw DecodeError("`pick`: only for picked channels");
  return channels;
}

AudioTrack read_audio_track(const Reader& value) {
  AudioTrack track;
  track.audio = value.record("audio", read_audio);
  track.audio_action = value.record("audioAction", read_audio_action);
  track.language = value.text("language");
  if (track.language->empty()) throw DecodeError("`language` is empty (\"und\" names no language)");
  track.title = value.maybe_text("title");
  track.offset_ms = value.integer("offsetMs");
  track.is_default = value.boolean("default");
  track.channels = value.maybe_record("channels", read_channels);
  if (track.channels && std::holds_alternative<AudioCopy>(track.audio_action)) {
    throw DecodeError("`channels`: a copied track keeps its channels (its `audioAction` must be a transcode)");
  }
  if (track.channels && !track.channels->stems.empty() && track.channels->stems.front().path != track.audio.path) {
    throw DecodeError("`stems`: the first stem is the track's `audio`");
  }
  track.audio_description = value.maybe_boolean("audioDescription").value_or(false);
  track.commentary = value.maybe_boolean("commentary").value_or(false);
  value.value("sync");  // the report's record of how the offset was found: kept by the UI, not examined
  value.value("loudness");  // the report's record of the track's measurement: kept by the UI, not examined
  if (const auto speed = value.maybe_record("speed", read_speed)) {
    if (speed->numerator != speed->denominator) track.speed = *speed;
    // A copy cannot carry a conform: the planner transcodes every track with a speed.
    if (track.speed && std::holds_alternative<AudioCopy>(track.audio_action)) {
      throw DecodeError("`speed`: a copied track cannot be conformed (its `audioAction` must be a transcode)");
    }
  }
  track.gain_db = value.maybe_number("gainDb");
  if (track.gain_db && *track.gain_db == 0.0) track.gain_db.reset();
  if (track.gain_db && std::holds_alternative<AudioCopy>(track.audio_action)) {
    throw DecodeError("`gainDb`: a copied track cannot take a gain (its `audioAction` must be a transcode)");
  }
  return track;
}

OriginalAudio read_original_audio(const Reader& value) {
  return OriginalAudio{value.u32("index"), value.record("audioAction", read_audio_action)};
}

// The new audio tracks, in one shape: "audioTracks" when the plan has it (source.audio and audioAction then
// repeat its first track for older readers: checked, not used), else the one pair of source.audio and audioAction
// as a list of one untagged track.
std::vector<AudioTrack> read_audio_tracks(const Reader& op) {
  AudioTrack pair;
  pair.audio = op.record("source", [](const Reader& source) { return source.record("audio", read_audio); });
  pair.audio_action = op.record("audioAction", read_audio_action);
  if (!op.value("audioTracks")) return {std::move(pair)};
  auto tracks = op.list<AudioTrack>("audioTracks", read_audio_track);
  if (tracks.empty()) throw DecodeError("`audioTracks` is empty: at least one track is needed");
  return tracks;
}

std::vector<OriginalAudio> read_original_audio_list(const Reader& op) {
  auto originals = op.list<OriginalAudio>("originalAudio", read_original_audio);
  for (std::size_t i = 0; i < originals.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (originals[i].index == originals[j].index) {
        throw DecodeError("`originalAudio`: audio stream " + std::to_string(originals[i].index) + " is listed twice");
      }
    }
  }
  return originals;
}

ReplacementOperation read_operation(const Reader& value) {
  ReplacementOperation op;
  op.id = value.text("id");
  value.text("taskId");
  for (auto key : {"taskIndex", "operationIndexInTask", "operationIndexInPlan"}) value.u32(key);
  op.source.video = value.record("source", [](const Reader& source) { return source.record("video", read_video); });
  op.output = value.record("output", read_output);
  op.duration_mode = value.text("durationMode");
  op.effective_duration_sec = value.number("effectiveDurationSec");
  OlderFormat older;
  older.lacks_cut = !value.has("cutAtSec");
  op.cut_at_sec = value.maybe_number("cutAtSec");
  op.video_action = value.record("videoAction", [&older](const Reader& v) { return read_video_action(v, older); });
  op.audio_tracks = read_audio_tracks(value);
  upgrade_older_operation(op, older);
  op.stream_plan = value.maybe_record("streamPlan", read_stream_plan);
  std::vector<OriginalAudio> originals = read_original_audio_list(value);
  // Kept originals go after tagged tracks; a plain pair has never mapped any.
  if (op.names_audio_streams()) op.original_audio = std::move(originals);
  value.text("status");
  for (auto key : {"startedAt", "finishedAt", "errorMessage"}) value.maybe_text(key);
  value.maybe_number("progress");
  return op;
}

ExecutionPlan read_plan(const Reader& value) {
  ExecutionPlan plan;
  plan.id = value.text("id");
  value.text("schemaVersion");
  value.text("createdAt");
  // Kept by the UI for the record: present, not examined (the request's own limits bound them).
  for (auto key : {"settingsSnapshot", "tasksSnapshot", "warnings", "errors"}) value.value(key);
  plan.operations = value.list<ReplacementOperation>("operations", read_operation);
  value.record("totals", [](const Reader& totals) {
    check_totals(totals);
    return 0;
  });
  value.text("status");
  value.maybe_text("startedAt");
  value.maybe_text("finishedAt");
  // Left out: one at a time, as plans were run before the key existed.
  plan.simultaneous_operations = value.maybe_u32("simultaneousOperations").value_or(1);
  plan.existing_outputs =
      value.maybe_text("existingOutputs") == "skip-complete" ? ExistingOutputs::SkipComplete : ExistingOutputs::Replace;
  const SpeedConform conform = value.maybe_text("speedConform") == "pitchFollowsSpeed" ? SpeedConform::PitchFollowsSpeed
                                                                                       : SpeedConform::KeepPitch;
  for (auto& op : plan.operations) op.speed_conform = conform;
  return plan;
}

}  // namespace

std::uint32_t StreamPlan::kept_subtitles() const {
  return static_cast<std::uint32_t>(std::count_if(subtitles.begin(), subtitles.end(), [](const SubtitlePlan& s) {
    return s.action != SubtitleAction::Drop;
  }));
}

std::uint32_t layout_channels(std::string_view layout) {
  if (layout == "mono") return 1;
  if (layout == "stereo") return 2;
  if (layout == "5.1") return 6;
  if (layout == "7.1") return 8;
  return 0;
}

std::vector<const std::string*> input_paths(const ReplacementOperation& op) {
  std::vector<const std::string*> paths = {&op.source.video.path};
  for (const auto& track : op.audio_tracks) {
    if (track.channels && !track.channels->stems.empty()) {
      for (const auto& stem : track.channels->stems) paths.push_back(&stem.path);
    } else {
      paths.push_back(&track.audio.path);
    }
  }
  return paths;
}

ReplacementOperation decode_operation(const Json& value) {
  return read_operation(Reader("ReplacementOperation", value));
}

ExecutionPlan decode_execution_plan(const Json& value) { return read_plan(Reader("ExecutionPlan", value)); }

ExecutePlanArgs decode_execute_plan_args(const Json& value) {
  Reader args("ExecutePlanArgs", value);
  return ExecutePlanArgs{args.record("plan", read_plan)};
}

CancelExecutionArgs decode_cancel_execution_args(const Json& value) {
  decode::require_object(value, "args");
  return CancelExecutionArgs{decode::required_string(value, "executionId")};
}

}  // namespace trackweld::execution
