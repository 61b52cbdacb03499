#pragma once
// Small media files made at test time by the system ffmpeg from its lavfi sources, so no binary media
// is ever committed. Clips are short and tiny so the suite stays fast. Each maker throws
// std::runtime_error (with ffmpeg's stderr) when ffmpeg fails.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trackweld::testing {

inline const std::filesystem::path system_ffmpeg = "/usr/bin/ffmpeg";
inline const std::filesystem::path system_ffprobe = "/usr/bin/ffprobe";

// An attached picture (cover art) in a video file; mp4/m4v only (other containers drop or alter it).
enum class CoverArt {
  None,
  // The cover's metadata is moved before the tracks, so the first video stream of the file is the cover.
  FirstStream,
  // Where ffmpeg puts it: after the real video track.
  LastStream,
};

struct VideoOptions {
  double duration_sec = 1.0;
  unsigned width = 160;
  unsigned height = 120;
  std::string frame_rate = "25";          // anything ffmpeg takes as a rate: "25", "30000/1001"
  std::string video_codec = "libx264";    // "libx264" (yuv420p, ultrafast) or "mpeg4", "mjpeg", ...
  std::optional<std::string> audio_codec = "aac";  // none: no audio stream
  unsigned sample_rate = 48000;
  std::optional<std::string> timecode = std::nullopt;  // e.g. "01:00:00:00" (mov/mp4 write a tmcd track)
  bool with_subtitles = false;            // one text subtitle (mov_text in mov/mp4, srt in mkv)
  unsigned chapters = 0;                  // evenly spread chapters
  CoverArt cover_art = CoverArt::None;
};

struct AudioOptions {
  double duration_sec = 1.0;
  std::string codec = "aac";              // "aac", "pcm_s24le", "pcm_s16le", "libmp3lame", "flac", ...
  unsigned sample_rate = 48000;
  unsigned channels = 2;
  bool with_cover_art = false;            // an attached picture (mp3, m4a, flac)
};

// Runs the system ffmpeg with these arguments, never asking (it reads no input and overwrites); throws with its
// complaint when it cannot start, fails or hangs.
void run_ffmpeg(std::vector<std::string> args);

// The container follows the file name's extension.
void make_video(const std::filesystem::path& path, const VideoOptions& options = {});
void make_audio(const std::filesystem::path& path, const AudioOptions& options = {});

}  // namespace trackweld::testing
