#pragma once
// The ffmpeg argument list of one operation: the picture is stream-copied unless it must be extended,
// the video file's subtitles (all of them, or those its stream plan keeps, converted where it says),
// chapters and global metadata are carried over, and the audio comes only from the audio file (or, for a dubbing
// delivery, from each new track's file, with its language, title, offset and speed conform, then the video's own audio
// streams the plan keeps). The output's container picks the muxer. Pure: built from the operation alone, nothing is
// read from disk. It decides nothing: the pad and the cut are the planner's, written into the operation.
#include <optional>
#include <string>
#include <vector>

#include "execution/plan.hpp"

namespace trackweld::execution {

std::vector<std::string> build_ffmpeg_args(const ReplacementOperation& operation);
// The same list writing to `written_to` instead of the output's own path (the runner's temporary file beside
// it, whose extension is the output's: only the last argument differs).
std::vector<std::string> build_ffmpeg_args(const ReplacementOperation& operation, const std::string& written_to);

// The filter that conforms a track of `speed` to the picture and then places it at `offset_ms` on the picture's
// timeline: "rubberband=tempo=…" keeping its pitch, or a resample through an exact pair of rates with its pitch
// following; `sample_rate` is the track's own, which the output keeps.
// One linear gain for the whole track ("volume=-3.25dB"), two decimals.
std::string gain_filter(double gain_db);

std::string conform_filter(const Speed& speed, SpeedConform mode, std::uint32_t sample_rate, std::int32_t offset_ms);

// What makes a track's channels, as filters: joined stems ("join"), then the downmix or dual mono ("pan") or the
// picked channels ("channelmap"); "" for none.
std::string channels_filter(const TrackChannels& channels);

// One track's whole chain, in order: its channels, its speed conform, then its offset on the picture's timeline
// (where the track has either of them; "" when it has neither: its offset is then on its input).
std::string track_filters(const AudioTrack& track, SpeedConform mode);

// Seconds in fixed-point notation with three decimals ("5.250"), as ffmpeg receives lengths.
std::string seconds_text(double seconds);

// ["-y", "-hide_banner", ...]: the list as it is written to the debug log.
std::string args_log_text(const std::vector<std::string>& args);

}  // namespace trackweld::execution
