#pragma once
// What a probe tells about one video or audio file. The records go to the UI and come back inside the
// execution plan, so both directions of their JSON form live here.
//
// JSON keys are camelCase in the field order below; optional fields are left out when absent (never
// written as null) and, when read back, absent and null both mean none. A length or rate that is no number or
// below zero is written as 0 (unmeasured): no NaN, infinity or null ever reaches the UI.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trackweld::media {

// One subtitle stream of a video, in stream order: the N-th is "0:s:N" on ffmpeg's command line.
struct SubtitleStream {
  std::string codec = "unknown";  // "codec": ffprobe's codec_name (subrip, ass, mov_text, hdmv_pgs_subtitle...)
  std::optional<std::string> language;  // "language": the stream's language tag
  std::optional<std::string> title;  // "title": the stream's title tag
  // "index": the stream's index among all the file's streams, as ffprobe and players number it (older records
  // have none)
  std::optional<std::uint32_t> index;

  bool operator==(const SubtitleStream&) const = default;
};

// One audio stream of a video, in stream order: the N-th is "0:a:N".
struct AudioStream {
  std::string codec = "unknown";          // "codec": ffprobe's codec_name
  std::optional<std::uint32_t> channels;  // "channels"
  std::optional<std::string> language;    // "language": the stream's language tag
  std::optional<std::string> title;       // "title": the stream's title tag

  bool operator==(const AudioStream&) const = default;
};

// One attachment stream (a font for ASS subtitles in Matroska, usually).
struct Attachment {
  std::optional<std::string> filename;  // "filename"
  std::optional<std::string> mimetype;  // "mimetype"

  bool operator==(const Attachment&) const = default;
};

struct VideoProbe {
  double duration_sec = 0;  // "durationSec"
  std::string video_codec = "unknown";  // "videoCodec"
  std::optional<std::string> video_codec_profile;  // "videoCodecProfile"
  std::optional<std::string> audio_codec;  // "audioCodec": codec of the first audio stream
  double fps = 0;  // "fps"
  std::uint32_t width = 0;  // "width"
  std::uint32_t height = 0;  // "height"
  std::string pixel_format = "unknown";  // "pixelFormat"
  bool has_subtitles = false;  // "hasSubtitles"
  bool has_chapters = false;  // "hasChapters"
  std::uint32_t attached_pics = 0;  // "attachedPics": cover-art streams of any type
  bool has_data_streams = false;  // "hasDataStreams"
  std::optional<std::string> timecode;  // "timecode"
  std::uint32_t non_timecode_data_streams = 0;  // "nonTimecodeDataStreams"
  std::uint32_t attachment_streams = 0;  // "attachmentStreams"
  std::optional<std::uint64_t> bit_rate;  // "bitRate", bit/s
  // Written by probes since the wider input formats; records from before have none of these.
  std::optional<std::string> format_name;  // "formatName": ffprobe's format_name
  std::optional<std::vector<SubtitleStream>> subtitle_streams;  // "subtitleStreams"
  std::optional<std::vector<Attachment>> attachments;  // "attachments"
  std::optional<bool> variable_frame_rate;  // "variableFrameRate": r_frame_rate differs from avg_frame_rate
  // Written by probes since several audio tracks could be delivered; older records have none.
  std::optional<std::vector<AudioStream>> audio_streams;  // "audioStreams"

  bool operator==(const VideoProbe&) const = default;
};

struct AudioProbe {
  double duration_sec = 0;  // "durationSec"
  std::string codec = "unknown";  // "codec"
  std::uint32_t sample_rate = 0;  // "sampleRate", Hz
  std::optional<std::uint32_t> bit_depth;  // "bitDepth": PCM codecs only
  std::uint32_t channels = 0;  // "channels"
  std::optional<std::string> channel_layout;  // "channelLayout"
  std::optional<std::uint64_t> bit_rate;  // "bitRate", bit/s
  std::optional<std::string> format_name;  // "formatName": ffprobe's format_name

  bool operator==(const AudioProbe&) const = default;
};

nlohmann::ordered_json to_json(const VideoProbe& probe);
nlohmann::ordered_json to_json(const AudioProbe& probe);

// Strict readers for records that come back from the UI: every non-optional key is required and typed
// (throws decode::DecodeError, e.g. "missing field `durationSec`").
VideoProbe decode_video_probe(const nlohmann::json& value);
AudioProbe decode_audio_probe(const nlohmann::json& value);

}  // namespace trackweld::media
