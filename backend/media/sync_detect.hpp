#pragma once
// The sync detector: where a new audio's first sample lands on a video's timeline, and at what speed it runs
// against the picture, found from the audio the two share (the music and effects under a dub, a remaster's mix).
//
// How: both files' first audio streams as mono at 4 kHz (sync_features). For each conform speed, a few long
// segments of the new audio, resampled to the picture's rate, are correlated (GCC-PHAT, at 1 kHz) against the
// video's audio over every offset within reach; the speed and offset whose summed peak stands highest above the
// correlation's noise win. Then windows across the whole overlap are correlated at 4 kHz around that offset: a
// robust line through their offsets gives the residual drift (a constant speed other than the listed ones is
// measured from its slope) and their agreement the verdict. Last, the clearest window near the start is decoded
// again at 48 kHz and correlated there, which puts the offset well under a millisecond.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/cancel_signal.hpp"
#include "media/sync_features.hpp"

namespace trackweld::media {

enum class SyncStatus { Matched, Unsure, NoMatch, NoReference };
std::string_view sync_status_text(SyncStatus status);  // "matched", "unsure", "no_match", "no_reference"

// A speed the detector knows exactly: the new audio's rate against the picture's, numerator / denominator.
struct ExactSpeed {
  std::int64_t num;
  std::int64_t den;
  const char* label;  // "25 → 23.976"; empty for 1
  double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};
// 1, 24 → 23.976 (also 30 → 29.97), 25 → 24, 25 → 23.976 and the inverses.
const std::vector<ExactSpeed>& exact_speeds();

// The label of an exact speed under a picture of `picture_fps` frames a second: 1001/1000 is "24 → 23.976" under a
// 23.976 picture but "30 → 29.97" under a 29.97 one and "60 → 59.94" under a 59.94 one (the inverse likewise); the
// other speeds name their rates whatever the picture. 0 (unknown) names the film rates.
std::string exact_speed_label(const ExactSpeed& speed, double picture_fps);

struct SyncResult {
  SyncStatus status = SyncStatus::NoMatch;
  // On the picture's timeline, milliseconds: positive = the new audio starts later. Set when matched or unsure.
  std::optional<double> offset_ms;
  // The new audio's rate against the picture's (a conform slows it by this factor). Set when matched or unsure.
  std::optional<double> speed;
  // The exact fraction when the speed is one of exact_speeds().
  std::optional<ExactSpeed> exact_speed;
  std::string speed_label;  // empty for speed 1; "25 → 23.976" or a measured "+120 ppm"
  double confidence = 0.0;  // 0..1: how surely the offset and speed are right
  double spread_ms = 0.0;   // the spread of the windows' offsets around the fitted line
  // Diagnostics, for tests and benches.
  double peak_score = 0.0;         // the coarse peak against the correlation's noise
  std::size_t windows = 0;         // windows with sound in both
  std::size_t agreeing_windows = 0;
  bool refined = false;            // the offset came from the full-rate refine
};

// {"status", "offsetMs"?, "speed"?, "speedLabel"?, "speedFraction"?, "confidence", "spreadMs"}
nlohmann::ordered_json to_json(const SyncResult& result);

struct SyncFiles {
  std::filesystem::path ffmpeg;
  std::string video_path;
  std::string audio_path;
  // The picture's frame rate (0 when unknown), asked only when a found speed's label depends on it.
  std::function<double()> picture_fps = nullptr;
};

// Analyses the pair with the features from `cache` (decoding what is missing, the two files at once). Errors:
// a file missing or unreadable, ffmpeg failing, a stop through `cancel` (then no result).
Result<SyncResult> detect_sync(const SyncFiles& files, FeatureCache& cache, const CancelSignal* cancel);

}  // namespace trackweld::media
