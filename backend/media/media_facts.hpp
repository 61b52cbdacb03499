#pragma once
// What a look at a media file says: the one record of a file's facts, whoever read them. Two readers fill it:
// ffprobe's JSON report (media/ffprobe_facts.hpp) and the in-process ISO base media reader (media/mp4_facts.hpp).
// The probe records the UI receives (media/probe_records.hpp) and the output check's comparison are both made
// from it, so a rule of reading (where a timecode is kept, which stream is the picture) exists once.
//
// A field is none where the reader was not told it (the output check asks ffprobe for a few entries only).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trackweld::media {

enum class StreamKind { Video, Audio, Subtitle, Attachment, Data, Other };

struct StreamFacts {
  StreamKind kind = StreamKind::Other;
  std::optional<std::uint32_t> index;       // among all the file's streams, as ffprobe and players number them
  std::optional<std::string> codec;         // ffprobe's codec_name ("h264", "aac", "mov_text")
  std::optional<std::string> codec_tag;     // its codec_tag_string ("avc1", "tmcd")
  std::optional<std::string> profile;       // as ffprobe names it ("High", "Constrained Baseline")
  std::optional<std::string> pixel_format;  // "yuv420p"
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> avg_frame_rate;  // "30000/1001"
  std::optional<std::string> r_frame_rate;    // the container's base rate, same form
  std::optional<std::uint32_t> channels;
  std::optional<std::string> channel_layout;  // never empty
  std::optional<std::uint32_t> sample_rate;   // Hz
  std::optional<std::uint32_t> bits_per_sample;
  std::optional<std::uint32_t> bits_per_coded_sample;
  std::optional<std::uint32_t> bits_per_raw_sample;  // a lossless codec's depth (FLAC, ALAC)
  std::optional<std::uint64_t> bit_rate;  // bit/s
  // Tags, never empty.
  std::optional<std::string> language;
  std::optional<std::string> title;
  std::optional<std::string> filename;  // attachments
  std::optional<std::string> mimetype;
  bool attached_pic = false;  // cover art
  std::optional<bool> is_default;  // its "default" disposition (in MP4 and MOV: the track is enabled)
  std::optional<double> start_sec;   // its first timestamp; may be below zero (an encoder's priming samples)
  std::optional<double> duration_sec;  // its own length, as the container states it
  // Matroska keeps a stream's length and frame count only as statistics tags ("DURATION", "NUMBER_OF_FRAMES").
  std::optional<double> tagged_duration_sec;
  std::optional<std::uint64_t> tagged_frames;
  // Where it ends on the file's timeline, where the reader knows better than start plus length.
  std::optional<double> end_sec;
  std::optional<std::uint64_t> packets;  // counted (over a span when one was asked), else as stored
  std::string timecode;                  // its timecode tag, "timecode" or "TIMECODE"; empty when none

  bool operator==(const StreamFacts&) const = default;
};

struct MediaFacts {
  std::optional<std::string> format_name;  // ffprobe's format_name ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm")
  std::optional<double> duration_sec;      // the container's length
  std::optional<std::uint64_t> bit_rate;   // the container's, bit/s
  std::vector<StreamFacts> streams;        // in the file's order
  std::uint32_t chapters = 0;
  // The file's timecode, read one way (see settle_timecode): whether one is kept anywhere, and its value where
  // the reader is sure of it ("01:00:00:00", "01:10:00;02"), else empty.
  bool has_timecode = false;
  std::string timecode;

  // The output check's summary, derived from the streams by summarise().
  std::uint32_t video_streams = 0;  // pictures; cover art is not counted
  std::uint32_t audio_streams = 0;
  std::uint32_t subtitle_streams = 0;
  std::optional<double> video_sec;             // the first picture stream's own length
  std::optional<std::uint64_t> video_packets;  // its packets (counted over a span when one was asked)
  std::optional<double> audio_sec;             // the first audio stream's own length
  // Where streams lie on the file's timeline, for outputs with several new audio tracks (each offset on its own):
  // the picture's first timestamp, and each audio stream's end, in stream order. An audio track's length in the
  // output is its end less the picture's start.
  std::optional<double> video_start_sec;
  std::vector<std::optional<double>> audio_ends_sec;
};

// The picture a file is described by: its first video stream that is not cover art; none without one.
const StreamFacts* chosen_video_stream(const MediaFacts& facts);
// Its first audio stream; none without one.
const StreamFacts* first_audio_stream(const MediaFacts& facts);

// A timecode longer than this is no timecode (and would grow every event that carries the facts).
inline constexpr std::size_t max_timecode_bytes = 64;

// The timecode read one way, from the streams' and the container's tags (format_tag: the container's
// "timecode"/"TIMECODE" tag): there is one when any of them holds one; its value is the picture's, else the
// container's, else the first other stream's (a 'tmcd' data track's).
void settle_timecode(MediaFacts& facts, const std::string& format_tag);

// Fills the output check's summary from the streams.
void summarise(MediaFacts& facts);

}  // namespace trackweld::media
