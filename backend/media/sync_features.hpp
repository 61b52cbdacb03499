#pragma once
// What the sync detector keeps of a file: its first audio stream as mono at a low rate, read once per file and
// kept for the session under the file's identity (path, size, modification time), so a video in many pairs is
// decoded once. Loads of the same file at the same time share one decode.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/cancel_signal.hpp"

namespace trackweld::media {

// The rate of the kept samples, and of the coarse search's copy made from them.
inline constexpr unsigned feature_rate = 4000;
inline constexpr unsigned coarse_rate = 1000;
// The longest audio kept (longer files are refused rather than filling the memory).
inline constexpr double longest_feature_seconds = 6 * 3600.0;
// The first seconds are also kept at the full rate, for the refine of an offset found there (no second decode).
inline constexpr unsigned head_rate = 48000;
inline constexpr double head_seconds = 20.0;
// A file up to this long keeps its whole stream at feature_rate and its coarse copy; a longer one keeps its head,
// length and level only, and each analysis decodes again just the parts its searches read (a seek each), so the
// memory an analysis holds does not grow with the files' length.
inline constexpr double whole_feature_seconds = 12 * 60.0;

struct SyncFeatures {
  bool has_audio = true;
  // At feature_rate, full scale 32767: the whole stream when the file is short enough, else empty.
  std::vector<std::int16_t> samples;
  std::int64_t length = 0;             // the stream's length in samples at feature_rate
  std::vector<std::int16_t> coarse;    // at coarse_rate, low-passed, full scale 32767; empty when not whole
  std::vector<std::int16_t> head;      // the first head_seconds at head_rate
  double rms = 0.0;                    // of the stream, 0..1
  bool whole() const { return static_cast<std::int64_t>(samples.size()) == length; }
  double seconds() const { return static_cast<double>(length) / feature_rate; }
  float at(std::size_t i) const { return static_cast<float>(samples[i]) * (1.0f / 32767.0f); }
  float coarse_at(std::size_t i) const { return static_cast<float>(coarse[i]) * (1.0f / 32767.0f); }
  std::size_t bytes() const { return (samples.size() + head.size() + coarse.size()) * sizeof(std::int16_t); }
};

struct FeatureSource {
  std::filesystem::path ffmpeg;
  std::string path;
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
};

// The file's identity and size, or the usual error for a missing, unreadable or not-regular file.
Result<FeatureSource> feature_source(const std::filesystem::path& ffmpeg, const std::string& path);

// Decodes the file (no cache); the whole stream at feature_rate is kept when it lasts at most `whole_seconds`.
Result<std::shared_ptr<const SyncFeatures>> decode_features(const FeatureSource& source, const CancelSignal* cancel,
                                                            double whole_seconds = whole_feature_seconds);

class FeatureCache {
 public:
  // `whole_seconds`: see decode_features (tests lower it to analyse short files as long ones are).
  explicit FeatureCache(std::size_t max_bytes = std::size_t{256} << 20, double whole_seconds = whole_feature_seconds);
  // The features of that file as it is now: from the cache, from a decode of it already running (awaited), or
  // decoded here. A failed or stopped decode is not kept.
  Result<std::shared_ptr<const SyncFeatures>> get(const FeatureSource& source, const CancelSignal* cancel);
  std::size_t decodes() const;  // how many decodes this cache started
  void clear();

 private:
  struct Entry;
  struct State;
  std::shared_ptr<State> state_;
};

// The session's cache.
FeatureCache& session_feature_cache();

}  // namespace trackweld::media
