#include "media/probe_records.hpp"

#include <cmath>

#include "core/json_decode.hpp"

namespace trackweld::media {

namespace {
// A length or a rate as the UI reads it: one that is no number (JSON has none) or below zero is unmeasured, 0.
double measure(double value) { return std::isfinite(value) && value >= 0 ? value : 0; }

template <class T>
void put_optional(nlohmann::ordered_json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

std::optional<std::uint64_t> optional_u64(const nlohmann::json& object, std::string_view key) {
  if (const auto* value = decode::optional_field(object, key)) return decode::as_u64(*value, key);
  return std::nullopt;
}

nlohmann::ordered_json subtitles_json(const std::vector<SubtitleStream>& streams) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& stream : streams) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["codec"] = stream.codec;
    put_optional(entry, "language", stream.language);
    put_optional(entry, "title", stream.title);
    put_optional(entry, "index", stream.index);
    out.push_back(std::move(entry));
  }
  return out;
}

nlohmann::ordered_json audio_streams_json(const std::vector<AudioStream>& streams) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& stream : streams) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["codec"] = stream.codec;
    put_optional(entry, "channels", stream.channels);
    put_optional(entry, "language", stream.language);
    put_optional(entry, "title", stream.title);
    out.push_back(std::move(entry));
  }
  return out;
}

nlohmann::ordered_json attachments_json(const std::vector<Attachment>& attachments) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& attachment : attachments) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    put_optional(entry, "filename", attachment.filename);
    put_optional(entry, "mimetype", attachment.mimetype);
    out.push_back(std::move(entry));
  }
  return out;
}

// An optional list of records under `key`: absent or null is none; anything else must be an array of objects.
template <class Record, class Read>
std::optional<std::vector<Record>> optional_records(const nlohmann::json& object, std::string_view key, Read read) {
  const auto* value = decode::optional_field(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) decode::wrong_type(key, *value, "a sequence");
  std::vector<Record> records;
  for (const auto& element : *value) records.push_back(read(decode::require_object(element, key)));
  return records;
}
}  // namespace

nlohmann::ordered_json to_json(const VideoProbe& probe) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["durationSec"] = measure(probe.duration_sec);
  out["videoCodec"] = probe.video_codec;
  put_optional(out, "videoCodecProfile", probe.video_codec_profile);
  put_optional(out, "audioCodec", probe.audio_codec);
  out["fps"] = measure(probe.fps);
  out["width"] = probe.width;
  out["height"] = probe.height;
  out["pixelFormat"] = probe.pixel_format;
  out["hasSubtitles"] = probe.has_subtitles;
  out["hasChapters"] = probe.has_chapters;
  out["attachedPics"] = probe.attached_pics;
  out["hasDataStreams"] = probe.has_data_streams;
  put_optional(out, "timecode", probe.timecode);
  out["nonTimecodeDataStreams"] = probe.non_timecode_data_streams;
  out["attachmentStreams"] = probe.attachment_streams;
  put_optional(out, "bitRate", probe.bit_rate);
  put_optional(out, "formatName", probe.format_name);
  if (probe.subtitle_streams) out["subtitleStreams"] = subtitles_json(*probe.subtitle_streams);
  if (probe.attachments) out["attachments"] = attachments_json(*probe.attachments);
  put_optional(out, "variableFrameRate", probe.variable_frame_rate);
  if (probe.audio_streams) out["audioStreams"] = audio_streams_json(*probe.audio_streams);
  return out;
}

nlohmann::ordered_json to_json(const AudioProbe& probe) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["durationSec"] = measure(probe.duration_sec);
  out["codec"] = probe.codec;
  out["sampleRate"] = probe.sample_rate;
  put_optional(out, "bitDepth", probe.bit_depth);
  out["channels"] = probe.channels;
  put_optional(out, "channelLayout", probe.channel_layout);
  put_optional(out, "bitRate", probe.bit_rate);
  put_optional(out, "formatName", probe.format_name);
  return out;
}

VideoProbe decode_video_probe(const nlohmann::json& value) {
  using namespace decode;
  const auto& object = require_object(value, "VideoProbe");
  VideoProbe probe;
  probe.duration_sec = required_f64(object, "durationSec");
  probe.video_codec = required_string(object, "videoCodec");
  probe.video_codec_profile = optional_string(object, "videoCodecProfile");
  probe.audio_codec = optional_string(object, "audioCodec");
  probe.fps = required_f64(object, "fps");
  probe.width = required_u32(object, "width");
  probe.height = required_u32(object, "height");
  probe.pixel_format = required_string(object, "pixelFormat");
  probe.has_subtitles = required_bool(object, "hasSubtitles");
  probe.has_chapters = required_bool(object, "hasChapters");
  probe.attached_pics = required_u32(object, "attachedPics");
  probe.has_data_streams = required_bool(object, "hasDataStreams");
  probe.timecode = optional_string(object, "timecode");
  probe.non_timecode_data_streams = required_u32(object, "nonTimecodeDataStreams");
  probe.attachment_streams = required_u32(object, "attachmentStreams");
  probe.bit_rate = optional_u64(object, "bitRate");
  probe.format_name = optional_string(object, "formatName");
  probe.subtitle_streams = optional_records<SubtitleStream>(object, "subtitleStreams", [](const nlohmann::json& entry) {
    return SubtitleStream{required_string(entry, "codec"), optional_string(entry, "language"),
                          optional_string(entry, "title"), optional_u32(entry, "index")};
  });
  probe.attachments = optional_records<Attachment>(object, "attachments", [](const nlohmann::json& entry) {
    return Attachment{optional_string(entry, "filename"), optional_string(entry, "mimetype")};
  });
  if (const auto* vfr = optional_field(object, "variableFrameRate"))
    probe.variable_frame_rate = as_bool(*vfr, "variableFrameRate");
  probe.audio_streams = optional_records<AudioStream>(object, "audioStreams", [](const nlohmann::json& entry) {
    return AudioStream{required_string(entry, "codec"), optional_u32(entry, "channels"),
                       optional_string(entry, "language"), optional_string(entry, "title")};
  });
  return probe;
}

AudioProbe decode_audio_probe(const nlohmann::json& value) {
  using namespace decode;
  const auto& object = require_object(value, "AudioProbe");
  AudioProbe probe;
  probe.duration_sec = required_f64(object, "durationSec");
  probe.codec = required_string(object, "codec");
  probe.sample_rate = required_u32(object, "sampleRate");
  probe.bit_depth = optional_u32(object, "bitDepth");
  probe.channels = required_u32(object, "channels");
  probe.channel_layout = optional_string(object, "channelLayout");
  probe.bit_rate = optional_u64(object, "bitRate");
  probe.format_name = optional_string(object, "formatName");
  return probe;
}

}  // namespace trackweld::media
