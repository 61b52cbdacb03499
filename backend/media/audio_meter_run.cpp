#include "media/audio_meter_run.hpp"

#include "core/utf8.hpp"

namespace trackweld::media {

Result<AudioMeasurement> measure_audio(const std::filesystem::path& ffmpeg, const std::string& path, unsigned stream,
                                       const CancelSignal* cancel, const MeterSettings& settings) {
  PcmRequest request;
  request.ffmpeg = ffmpeg;
  request.path = path;
  request.stream = stream;
  request.deadline = meter_base_deadline;
  request.deadline_per_audio_second = meter_deadline_per_audio_second;
  request.max_samples = meter_max_frames;
  request.cancel = cancel;
  request.purpose = std::string(meter_purpose);
  AudioMeter meter(settings);
  auto outcome = decode_pcm_frames(request, meter);
  if (!outcome) return fail(outcome.error());
  if (*outcome == PcmOutcome::NoAudio) {
    return fail(AppError::probe("'" + utf8::lossy(path) + "' has no audio stream" +
                                (stream ? " number " + std::to_string(stream + 1) : std::string()) + " to measure"));
  }
  return meter.finish(path);
}

}  // namespace trackweld::media
