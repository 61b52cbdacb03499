// The full-window ffmpeg set-up view shown while ffmpeg is unavailable. (being built)
export function FfmpegSetup() {
  return null;
}
