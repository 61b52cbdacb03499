// The two report parsers. ffprobe's JSON is taken at face value: a value "is text" only when it is a JSON
// string and numbers are never read as text (nor texts as numbers) except where a field is documented as
// parsed from text. Anything unusable falls back to the field's default instead of failing the probe.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ffmpeg/probe.hpp"

namespace trackweld::ffmpeg {

namespace {

using Json = nlohmann::json;

const Json* member(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const Json* member_path(const Json* object, std::string_view key, std::string_view inner) {
  return member(member(object, key), inner);
}

std::optional<std::string> text_of(const Json* value) {
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

bool text_equals(const Json* value, std::string_view expected) {
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool is_integer_one(const Json* value) {
  return value && value->is_number_integer() && value->get<std::int64_t>() == 1;
}

// A non-negative JSON integer, narrowed to its low 32 bits.
std::optional<std::uint32_t> non_negative_u32(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<double> parse_double(std::string_view text) {
  // from_chars takes no leading "+"; one is allowed, but not in front of another sign.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "nan" and "inf", which no measurement is (and which a probe record cannot carry).
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Optional "+", then decimal digits only, no overflow.
template <class Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  Unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (std::numeric_limits<Unsigned>::max() - digit) / 10) return std::nullopt;
    value = static_cast<Unsigned>(value * 10 + digit);
  }
  return value;
}

// A length below zero is no length: unknown, like one that is not given.
std::optional<double> parsed_duration(const Json* value) {
  auto text = text_of(value);
  if (!text) return std::nullopt;
  auto seconds = parse_double(*text);
  if (seconds && *seconds < 0) return std::nullopt;
  return seconds;
}

std::optional<std::uint64_t> parsed_bit_rate(const Json* value) {
  if (auto text = text_of(value)) return parse_unsigned<std::uint64_t>(*text);
  return std::nullopt;
}

// The container's value first, then the chosen stream's.
double duration_of(const Json* format, const Json* stream) {
  if (auto seconds = parsed_duration(member(format, "duration"))) return *seconds;
  return parsed_duration(member(stream, "duration")).value_or(0);
}

const Json* streams_of(const Json& report) {
  const Json* streams = member(&report, "streams");
  return streams && streams->is_array() ? streams : nullptr;
}

const Json* first_stream_of_type(const Json& streams, std::string_view type) {
  for (const auto& stream : streams) {
    if (text_equals(member(&stream, "codec_type"), type)) return &stream;
  }
  return nullptr;
}

// The picture to describe: the first video stream that is not cover art.
const Json* chosen_video_stream(const Json& streams) {
  for (const auto& stream : streams) {
    if (!text_equals(member(&stream, "codec_type"), "video")) continue;
    if (is_integer_one(member_path(&stream, "disposition", "attached_pic"))) continue;
    return &stream;
  }
  return nullptr;
}

bool is_timecode_track(const Json& stream) {
  return text_equals(member(&stream, "codec_tag_string"), "tmcd") ||
         text_equals(member(&stream, "codec_name"), "timecode");
}

std::optional<std::string> timecode_of(const Json* video, const Json* format) {
  std::optional<std::string> timecode = text_of(member_path(video, "tags", "timecode"));
  if (!timecode) timecode = text_of(member_path(format, "tags", "timecode"));
  if (timecode && timecode->empty()) return std::nullopt;
  return timecode;
}

void count_streams(const Json& streams, VideoProbe& probe) {
  for (const auto& stream : streams) {
    const Json* type = member(&stream, "codec_type");
    if (text_equals(type, "subtitle")) probe.has_subtitles = true;
    if (text_equals(type, "attachment")) ++probe.attachment_streams;
    if (text_equals(type, "data")) {
      probe.has_data_streams = true;
      if (!is_timecode_track(stream)) ++probe.non_timecode_data_streams;
    }
    if (is_integer_one(member_path(&stream, "disposition", "attached_pic"))) ++probe.attached_pics;
  }
}

// A tag's text, left out when missing or empty.
std::optional<std::string> tag_of(const Json& stream, std::string_view key) {
  auto text = text_of(member_path(&stream, "tags", key));
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::vector<SubtitleStream> subtitle_streams_of(const Json& streams) {
  std::vector<SubtitleStream> subtitles;
  for (const auto& stream : streams) {
    if (!text_equals(member(&stream, "codec_type"), "subtitle")) continue;
    subtitles.push_back({text_of(member(&stream, "codec_name")).value_or("unknown"), tag_of(stream, "language"),
                         tag_of(stream, "title"), non_negative_u32(member(&stream, "index"))});
  }
  return subtitles;
}

std::vector<AudioStream> audio_streams_of(const Json& streams) {
  std::vector<AudioStream> audio;
  for (const auto& stream : streams) {
    if (!text_equals(member(&stream, "codec_type"), "audio")) continue;
    audio.push_back({text_of(member(&stream, "codec_name")).value_or("unknown"),
                     non_negative_u32(member(&stream, "channels")), tag_of(stream, "language"),
                     tag_of(stream, "title")});
  }
  return audio;
}

std::vector<Attachment> attachments_of(const Json& streams) {
  std::vector<Attachment> attachments;
  for (const auto& stream : streams) {
    if (!text_equals(member(&stream, "codec_type"), "attachment")) continue;
    attachments.push_back({tag_of(stream, "filename"), tag_of(stream, "mimetype")});
  }
  return attachments;
}

std::optional<std::string> format_name_of(const Json* format) {
  auto name = text_of(member(format, "format_name"));
  if (name && name->empty()) return std::nullopt;
  return name;
}

}  // namespace

double frame_rate_from_ratio(const std::string& ratio) {
  const auto slash = ratio.find('/');
  const double numerator = parse_double(std::string_view(ratio).substr(0, slash)).value_or(0);
  double denominator = 1;
  if (slash != std::string::npos) denominator = parse_double(std::string_view(ratio).substr(slash + 1)).value_or(1);
  const double rate = denominator == 0 ? 0 : numerator / denominator;
  return std::isfinite(rate) ? rate : 0;
}

Result<VideoProbe> parse_video_probe(const nlohmann::json& report) {
  const Json* streams = streams_of(report);
  if (!streams) return fail(AppError::probe("ffprobe output has no 'streams' array"));
  const Json* video = chosen_video_stream(*streams);
  if (!video) return fail(AppError::probe("no video stream found in file"));
  const Json* format = member(&report, "format");

  VideoProbe probe;
  probe.duration_sec = duration_of(format, video);
  probe.video_codec = text_of(member(video, "codec_name")).value_or("unknown");
  if (auto profile = text_of(member(video, "profile")); profile && !profile->empty() && *profile != "unknown") {
    probe.video_codec_profile = profile;
  }
  if (const Json* audio = first_stream_of_type(*streams, "audio"))
    probe.audio_codec = text_of(member(audio, "codec_name"));
  if (auto rate = text_of(member(video, "avg_frame_rate"))) probe.fps = frame_rate_from_ratio(*rate);
  probe.width = non_negative_u32(member(video, "width")).value_or(0);
  probe.height = non_negative_u32(member(video, "height")).value_or(0);
  probe.pixel_format = text_of(member(video, "pix_fmt")).value_or("unknown");
  const Json* chapters = member(&report, "chapters");
  probe.has_chapters = chapters && chapters->is_array() && !chapters->empty();
  count_streams(*streams, probe);
  probe.timecode = timecode_of(video, format);
  probe.bit_rate = parsed_bit_rate(member(video, "bit_rate"));
  if (!probe.bit_rate) probe.bit_rate = parsed_bit_rate(member(format, "bit_rate"));
  probe.format_name = format_name_of(format);
  probe.subtitle_streams = subtitle_streams_of(*streams);
  probe.attachments = attachments_of(*streams);
  probe.variable_frame_rate = variable_frame_rate_of(*video);
  probe.audio_streams = audio_streams_of(*streams);
  return probe;
}

namespace {
// "HH:MM:SS.nnnnnnnnn", as Matroska's statistics tags write a length.
std::optional<double> clock_seconds(const std::string& text) {
  const auto first = text.find(':');
  const auto second = text.find(':', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  auto hours = parse_unsigned<std::uint32_t>(std::string_view(text).substr(0, first));
  auto minutes = parse_unsigned<std::uint32_t>(std::string_view(text).substr(first + 1, second - first - 1));
  auto seconds = parse_double(std::string_view(text).substr(second + 1));
  if (!hours || !minutes || !seconds || *seconds < 0) return std::nullopt;
  return *hours * 3600.0 + *minutes * 60.0 + *seconds;
}

// Frames per second by the statistics mkvmerge writes into each track (NUMBER_OF_FRAMES over DURATION).
std::optional<double> statistics_rate(const Json& video) {
  auto frames = text_of(member_path(&video, "tags", "NUMBER_OF_FRAMES"));
  auto length = text_of(member_path(&video, "tags", "DURATION"));
  if (!frames || !length) return std::nullopt;
  auto count = parse_unsigned<std::uint64_t>(*frames);
  auto seconds = clock_seconds(*length);
  if (!count || *count < 2 || !seconds || *seconds <= 0) return std::nullopt;
  return static_cast<double>(*count) / *seconds;
}

bool rates_differ(double a, double b, double tolerance) { return std::abs(a - b) > tolerance * a; }
}  // namespace

std::optional<bool> variable_frame_rate_of(const nlohmann::json& video) {
  // The container's base rate against the measured average: a file cut to a variable frame rate (a timestamps
  // file, a phone's recording) has an average below its base rate. Unknown when either is missing or zero.
  auto base = text_of(member(&video, "r_frame_rate"));
  auto average = text_of(member(&video, "avg_frame_rate"));
  if (!base || !average) return std::nullopt;
  const double base_rate = frame_rate_from_ratio(*base);
  const double average_rate = frame_rate_from_ratio(*average);
  if (base_rate <= 0 || average_rate <= 0) return std::nullopt;
  if (rates_differ(base_rate, average_rate, 1e-6)) return true;
  // Matroska gives both rates from the track's default frame duration, even where the timestamps vary; the
  // statistics tags, when the muxer wrote them, tell the real average (within a frame's rounding).
  if (auto measured = statistics_rate(video)) return rates_differ(base_rate, *measured, 0.02);
  return false;
}

Result<AudioProbe> parse_audio_probe(const nlohmann::json& report) {
  const Json* streams = streams_of(report);
  if (!streams) return fail(AppError::probe("ffprobe output has no 'streams' array"));
  const Json* audio = first_stream_of_type(*streams, "audio");
  if (!audio) return fail(AppError::probe("no audio stream found in file"));
  const Json* format = member(&report, "format");

  AudioProbe probe;
  probe.duration_sec = duration_of(format, audio);
  probe.codec = text_of(member(audio, "codec_name")).value_or("unknown");
  if (auto rate = text_of(member(audio, "sample_rate")))
    probe.sample_rate = parse_unsigned<std::uint32_t>(*rate).value_or(0);
  if (probe.codec.starts_with("pcm_")) {
    auto bits = non_negative_u32(member(audio, "bits_per_sample"));
    if (!bits) bits = non_negative_u32(member(audio, "bits_per_coded_sample"));
    if (bits && *bits != 0) probe.bit_depth = bits;
  }
  probe.channels = non_negative_u32(member(audio, "channels")).value_or(0);
  if (auto layout = text_of(member(audio, "channel_layout")); layout && !layout->empty()) probe.channel_layout = layout;
  probe.bit_rate = parsed_bit_rate(member(audio, "bit_rate"));
  if (!probe.bit_rate) probe.bit_rate = parsed_bit_rate(member(format, "bit_rate"));
  probe.format_name = format_name_of(format);
  return probe;
}

}  // namespace trackweld::ffmpeg
