#pragma once
// One stream measured whole: the decoding pass feeding the meter.
#include <filesystem>
#include <optional>
#include <string>

#include "core/cancel_signal.hpp"
#include "media/audio_meter.hpp"

namespace trackweld::media {

// The decode may take a minute to start and then this much per second of audio (a stream decodes and is measured
// far faster than it plays); it stops past 12 hours of 192 kHz audio (48 at 48 kHz).
inline constexpr std::chrono::seconds meter_base_deadline{60};
inline constexpr std::chrono::milliseconds meter_deadline_per_audio_second{100};
inline constexpr std::size_t meter_max_frames = std::size_t{192000} * 3600 * 12;

// Fails with the decode's error, when the file has no such audio stream, or with the meter's (samples that are
// not numbers); a raised `cancel` stops the decode (is_stopped_error).
Result<AudioMeasurement> measure_audio(const std::filesystem::path& ffmpeg, const std::string& path, unsigned stream,
                                       const CancelSignal* cancel, const MeterSettings& settings = {});

// A plain PCM WAVE file measured without ffmpeg, sample for sample as ffmpeg's decoder gives it (16/24/32-bit
// integers, 32-bit floats; one or two channels, or a channel mask naming as many); nullopt for any other file,
// which measure_audio hands to ffmpeg.
std::optional<Result<AudioMeasurement>> measure_plain_wav(const std::string& path, const CancelSignal* cancel,
                                                          const MeterSettings& settings = {});

}  // namespace trackweld::media
