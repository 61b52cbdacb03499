#include "support/runner_sources.hpp"

#include "support/media.hpp"

namespace trackweld::testing {

void make_runner_sources(const std::filesystem::path& folder) {
  VideoOptions video;
  video.duration_sec = 2.0;
  make_video(folder / "video.mp4", video);
  AudioOptions audio;
  audio.duration_sec = 2.0;
  make_audio(folder / "audio.m4a", audio);
}

}  // namespace trackweld::testing
