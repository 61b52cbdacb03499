#pragma once
// A file's facts read in process from an ISO base media file (MP4, MOV, M4V, M4A): only the movie
// box's tree is read, never the media data (but for the four bytes of a timecode track's first sample, which
// hold its value), and the facts are the ones ffprobe reports for the same file
// (its stream kinds, lengths, packet counts, chapters and timecode), so that the check does not pay for
// starting ffprobe, which takes about as long as a whole stream copy, nor a probe for its start-up.
//
// The reader answers only where it is sure. A file that is not ISO base media (Matroska, MPEG-TS, ...), a
// fragmented movie, a compressed movie box, a track of a kind it does not know, a table that does not fit
// its box or counts beyond what the file can hold: it returns none and says why, and the caller asks ffprobe.
// Nothing it allocates grows with a count read from the file beyond the movie box itself, which is bounded
// by the file's size and a fixed limit.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/media_facts.hpp"

namespace trackweld::media {

// count_until_sec: the first picture stream's packets are counted from its first packet up to that many
// seconds (as "ffprobe -count_packets -read_intervals %+T" counts them, and only packets the file holds);
// without it they are the stream's whole sample count.
std::optional<MediaFacts> read_mp4_facts(const std::filesystem::path& file, std::optional<double> count_until_sec,
                                         std::string* why_not = nullptr);

// The same reading of a whole file held in memory.
std::optional<MediaFacts> mp4_facts_of_bytes(std::string_view file, std::optional<double> count_until_sec,
                                             std::string* why_not = nullptr);

// The facts of a probe record, where the reader is sure of every field of it as ffprobe names it: each stream's
// codec, profile, picture format, size, rates, channels and layout, language and title, the container's length
// and bit rate. Anything it does not know exactly (a codec it cannot name as ffprobe does, a box it does not
// understand, cover art, a chapter track, a frame rate ffprobe would estimate) gives none, and ffprobe reads the
// file. The file is opened without waiting and must be a regular file.
std::optional<MediaFacts> read_mp4_probe_facts(const std::filesystem::path& file, std::string* why_not = nullptr);
std::optional<MediaFacts> mp4_probe_facts_of_bytes(std::string_view file, std::string* why_not = nullptr);

}  // namespace trackweld::media
