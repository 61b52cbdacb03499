#pragma once
// What a look at a media file says, as far as the output check needs it. Two readers fill it: the
// ISO base media reader (execution/mp4_facts.hpp) in process, and ffprobe's JSON report
// (execution/output_check.hpp) for every other file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trackweld::execution {

struct MediaFacts {
  std::uint32_t video_streams = 0;  // pictures; cover art is not counted
  std::uint32_t audio_streams = 0;
  std::uint32_t subtitle_streams = 0;
  std::uint32_t chapters = 0;
  bool has_timecode = false;
  std::string timecode;  // its value where the reader is sure of it ("01:00:00:00", "01:10:00;02"); else empty
  std::optional<double> video_sec;               // the first picture stream's own length
  std::optional<std::uint64_t> video_packets;    // its packets (counted over a span when one was asked)
  std::optional<double> audio_sec;               // the first audio stream's own length
  // Where streams lie on the file's timeline, for outputs with several new audio tracks (each offset on its own):
  // the picture's first timestamp, and each audio stream's end, in stream order. An audio track's length in the
  // output is its end less the picture's start.
  std::optional<double> video_start_sec;
  std::vector<std::optional<double>> audio_ends_sec;
};

}  // namespace trackweld::execution
