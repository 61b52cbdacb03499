#include "media/ffprobe_facts.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/json_limits.hpp"
#include "core/utf8.hpp"
#include "ffmpeg/tools.hpp"
#include "os/process.hpp"

namespace trackweld::media {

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

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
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
  // from_chars also reads "nan" and "inf", which no measurement is (and which no JSON can carry).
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

// A timestamp, which may be below zero.
std::optional<double> parsed_time(const Json* value) {
  auto text = text_of(value);
  return text ? parse_double(*text) : std::nullopt;
}

template <class Unsigned>
std::optional<Unsigned> parsed_count(const Json* value) {
  if (auto text = text_of(value)) return parse_unsigned<Unsigned>(*text);
  return std::nullopt;
}

// "HH:MM:SS.nnnnnnnnn", as Matroska's statistics tags write a length.
std::optional<double> clock_seconds(const Json* value) {
  auto given = text_of(value);
  if (!given) return std::nullopt;
  const std::string& text = *given;
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  auto hours = parse_unsigned<std::uint32_t>(std::string_view(text).substr(0, first));
  auto minutes = parse_unsigned<std::uint32_t>(std::string_view(text).substr(first + 1, second - first - 1));
  auto seconds = parse_double(std::string_view(text).substr(second + 1));
  if (!hours || !minutes || !seconds || *seconds < 0) return std::nullopt;
  return *hours * 3600.0 + *minutes * 60.0 + *seconds;
}

// MOV and MP4 name the tag "timecode"; Matroska keeps its tags in capitals ("TIMECODE"). Empty when there is none.
std::string timecode_tag(const Json* holder) {
  const Json* tags = member(holder, "tags");
  for (const char* key : {"timecode", "TIMECODE"}) {
    if (auto value = non_empty(text_of(member(tags, key)))) return *value;
  }
  return {};
}

StreamKind kind_of(const Json* type) {
  if (!type || !type->is_string()) return StreamKind::Other;
  const auto& text = type->get_ref<const std::string&>();
  if (text == "video") return StreamKind::Video;
  if (text == "audio") return StreamKind::Audio;
  if (text == "subtitle") return StreamKind::Subtitle;
  if (text == "attachment") return StreamKind::Attachment;
  if (text == "data") return StreamKind::Data;
  return StreamKind::Other;
}

StreamFacts stream_facts(const Json& stream) {
  const Json* tags = member(&stream, "tags");
  StreamFacts facts;
  facts.kind = kind_of(member(&stream, "codec_type"));
  facts.index = non_negative_u32(member(&stream, "index"));
  facts.codec = text_of(member(&stream, "codec_name"));
  facts.codec_tag = text_of(member(&stream, "codec_tag_string"));
  facts.profile = text_of(member(&stream, "profile"));
  facts.pixel_format = text_of(member(&stream, "pix_fmt"));
  facts.width = non_negative_u32(member(&stream, "width"));
  facts.height = non_negative_u32(member(&stream, "height"));
  facts.avg_frame_rate = text_of(member(&stream, "avg_frame_rate"));
  facts.r_frame_rate = text_of(member(&stream, "r_frame_rate"));
  facts.channels = non_negative_u32(member(&stream, "channels"));
  facts.channel_layout = non_empty(text_of(member(&stream, "channel_layout")));
  facts.sample_rate = parsed_count<std::uint32_t>(member(&stream, "sample_rate"));
  facts.bits_per_sample = non_negative_u32(member(&stream, "bits_per_sample"));
  facts.bits_per_coded_sample = non_negative_u32(member(&stream, "bits_per_coded_sample"));
  facts.bits_per_raw_sample = parsed_count<std::uint32_t>(member(&stream, "bits_per_raw_sample"));
  facts.bit_rate = parsed_count<std::uint64_t>(member(&stream, "bit_rate"));
  facts.language = non_empty(text_of(member(tags, "language")));
  facts.title = non_empty(text_of(member(tags, "title")));
  facts.filename = non_empty(text_of(member(tags, "filename")));
  facts.mimetype = non_empty(text_of(member(tags, "mimetype")));
  facts.attached_pic = is_integer_one(member_path(&stream, "disposition", "attached_pic"));
  if (member_path(&stream, "disposition", "default") != nullptr) {
    facts.is_default = is_integer_one(member_path(&stream, "disposition", "default"));
  }
  facts.start_sec = parsed_time(member(&stream, "start_time"));
  facts.duration_sec = parsed_duration(member(&stream, "duration"));
  facts.tagged_duration_sec = clock_seconds(member(tags, "DURATION"));
  facts.tagged_frames = parsed_count<std::uint64_t>(member(tags, "NUMBER_OF_FRAMES"));
  facts.packets = parsed_count<std::uint64_t>(member(&stream, "nb_read_packets"));
  if (!facts.packets) facts.packets = parsed_count<std::uint64_t>(member(&stream, "nb_frames"));
  facts.timecode = timecode_tag(&stream);
  return facts;
}

// The first line of ffprobe's complaint, for the reason shown to the user.
std::string first_line(const std::string& text) {
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.empty() ? "ffprobe gave no reason" : utf8::lossy(line);
}

}  // namespace

MediaFacts media_facts_from_report(const Json& report) {
  MediaFacts facts;
  const Json* streams = member(&report, "streams");
  if (streams && streams->is_array()) {
    for (const auto& stream : *streams) facts.streams.push_back(stream_facts(stream));
  }
  const Json* format = member(&report, "format");
  facts.format_name = non_empty(text_of(member(format, "format_name")));
  facts.duration_sec = parsed_duration(member(format, "duration"));
  facts.bit_rate = parsed_count<std::uint64_t>(member(format, "bit_rate"));
  const Json* chapters = member(&report, "chapters");
  if (chapters && chapters->is_array()) facts.chapters = static_cast<std::uint32_t>(chapters->size());
  settle_timecode(facts, timecode_tag(format));
  summarise(facts);
  return facts;
}

double frame_rate_from_ratio(const std::string& ratio) {
  const auto slash = ratio.find('/');
  const double numerator = parse_double(std::string_view(ratio).substr(0, slash)).value_or(0);
  double denominator = 1;
  if (slash != std::string::npos) denominator = parse_double(std::string_view(ratio).substr(slash + 1)).value_or(1);
  const double rate = denominator == 0 ? 0 : numerator / denominator;
  return std::isfinite(rate) ? rate : 0;
}

FactsRun read_facts_with_ffprobe(const std::filesystem::path& ffprobe, const std::vector<std::string>& args) {
  auto run = os::run_and_capture(ffprobe, args, facts_run_time_limit);
  if (auto* ec = std::get_if<std::error_code>(&run))
    return {std::nullopt, false, "ffprobe spawn error: " + ec->message()};
  auto& captured = std::get<os::CapturedRun>(run);
  if (captured.timed_out) return {std::nullopt, false, "ffprobe did not answer in time"};
  if (!os::exited_cleanly(captured.status)) {
    // Killed by a signal is the machine's doing; an exit code is ffprobe's verdict on the file.
    bool refused = std::holds_alternative<os::ExitedWithCode>(captured.status);
    return {std::nullopt, refused, first_line(captured.stderr_text)};
  }
  auto report = parse_bounded_json(captured.stdout_text, tool_report_json_limits);
  if (!report) return {std::nullopt, false, "ffprobe JSON parse error: " + report.error().detail};
  return {media_facts_from_report(*report), false, {}};
}

}  // namespace trackweld::media
