#include "media/sync_features.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "media/pcm_decode.hpp"
#include "media/probe.hpp"

namespace trackweld::media {

Result<FeatureSource> feature_source(const std::filesystem::path& ffmpeg, const std::string& path) {
  auto size = require_probeable_file(path);
  if (!size) return fail(size.error());
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return fail(AppError::io("cannot read '" + path + "'"));
  const std::int64_t mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return FeatureSource{ffmpeg, path, *size, mtime};
}

namespace {
// A windowed-sinc low-pass for the 4:1 step down to the coarse rate (cut-off at 0.4 of the new rate's band), fed
// the stream as it arrives: it holds only the last few samples. Outside the stream the input counts as zero.
class Decimator {
 public:
  static constexpr int half = 24;
  static constexpr int factor = feature_rate / coarse_rate;
  explicit Decimator(std::vector<std::int16_t>& out) : out_(out) {
    constexpr double cutoff = 0.4 / factor;  // in cycles per input sample
    double sum = 0.0;
    for (int k = -half; k <= half; ++k) {
      const double x = 2.0 * M_PI * cutoff * k;
      const double sinc = k == 0 ? 1.0 : std::sin(x) / x;
      const double window = 0.5 + 0.5 * std::cos(M_PI * k / (half + 1));
      taps_[k + half] = static_cast<float>(sinc * window);
      sum += sinc * window;
    }
    for (float& tap : taps_) tap = static_cast<float>(tap / sum);
  }
  void push(float value) {
    pending_.push_back(value);
    ++received_;
    // Output i is centred on input i * factor and needs the inputs up to half past it.
    while (static_cast<std::int64_t>(next_ * factor) + half < received_) emit();
  }
  void finish() {
    const auto count = static_cast<std::size_t>(received_ / factor);
    while (next_ < count) emit();
  }

 private:
  void emit() {
    const std::int64_t centre = static_cast<std::int64_t>(next_ * factor);
    float acc = 0.0f;
    for (int k = -half; k <= half; ++k) {
      const std::int64_t at = centre + k - dropped_;
      if (at >= 0 && at < static_cast<std::int64_t>(pending_.size()) && centre + k >= 0)
        acc += taps_[k + half] * pending_[static_cast<std::size_t>(at)];
    }
    out_.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(acc, -1.0f, 1.0f) * 32767.0f)));
    ++next_;
    // Inputs before the next output's reach are no longer needed.
    const std::int64_t keep_from = static_cast<std::int64_t>(next_ * factor) - half;
    if (keep_from - dropped_ > 4096) {
      pending_.erase(pending_.begin(), pending_.begin() + (keep_from - dropped_));
      dropped_ = keep_from;
    }
  }
  std::vector<std::int16_t>& out_;
  float taps_[2 * half + 1];
  std::vector<float> pending_;
  std::int64_t dropped_ = 0;   // inputs erased from pending_'s front
  std::int64_t received_ = 0;
  std::size_t next_ = 0;
};

std::chrono::milliseconds decode_deadline(std::uintmax_t bytes) {
  // A minute, and a second for every 4 MB (ffmpeg reads and decodes far faster than that).
  return std::chrono::minutes(1) + std::chrono::seconds(bytes / (4u << 20));
}
}  // namespace

Result<std::shared_ptr<const SyncFeatures>> decode_features(const FeatureSource& source, const CancelSignal* cancel,
                                                            double whole_seconds) {
  auto features = std::make_shared<SyncFeatures>();
  PcmRequest request;
  request.ffmpeg = source.ffmpeg;
  request.path = source.path;
  request.sample_rate = feature_rate;
  request.deadline = decode_deadline(source.size);
  request.max_samples = static_cast<std::size_t>(longest_feature_seconds * feature_rate);
  request.cancel = cancel;
  // The head goes to a file of a private temporary folder, read once ffmpeg has ended.
  std::string folder_template = (std::filesystem::temp_directory_path() / "trackweld-sync-XXXXXX").string();
  if (!::mkdtemp(folder_template.data()))
    return fail(AppError::io("cannot make a temporary folder for the sync analysis"));
  const std::filesystem::path folder = folder_template;
  struct RemoveFolder {
    std::filesystem::path path;
    ~RemoveFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove_folder{folder};
  request.head_file = folder / "head.pcm";
  request.head_rate = head_rate;
  request.head_samples = static_cast<std::int64_t>(head_seconds * head_rate);
  double energy = 0.0;
  auto& samples = features->samples;
  const auto most_kept = static_cast<std::size_t>(std::max(0.0, whole_seconds) * feature_rate);
  bool keeping = true;
  Decimator decimator(features->coarse);
  auto outcome = decode_pcm(request, [&](std::span<const float> block) {
    for (float value : block) {
      const float clipped = std::clamp(value, -1.0f, 1.0f);
      energy += static_cast<double>(clipped) * clipped;
      if (!keeping) continue;
      decimator.push(clipped);
      samples.push_back(static_cast<std::int16_t>(std::lrint(clipped * 32767.0f)));
    }
    features->length += static_cast<std::int64_t>(block.size());
    if (keeping && samples.size() > most_kept) {
      // Too long to keep whole: each analysis decodes again the parts its searches read.
      keeping = false;
      std::vector<std::int16_t>().swap(samples);
      std::vector<std::int16_t>().swap(features->coarse);
    }
  });
  if (keeping) decimator.finish();
  if (!outcome) return fail(outcome.error());
  features->has_audio = *outcome == PcmOutcome::Decoded;
  if (features->has_audio) {
    std::ifstream head(*request.head_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(head)), std::istreambuf_iterator<char>());
    features->head.resize(
        std::min<std::size_t>(bytes.size() / sizeof(std::int16_t), static_cast<std::size_t>(request.head_samples)));
    std::memcpy(features->head.data(), bytes.data(), features->head.size() * sizeof(std::int16_t));
  }
  samples.shrink_to_fit();
  features->coarse.shrink_to_fit();
  features->rms = features->length == 0 ? 0.0 : std::sqrt(energy / static_cast<double>(features->length));
  return std::shared_ptr<const SyncFeatures>(std::move(features));
}

struct FeatureCache::Entry {
  std::shared_ptr<const SyncFeatures> features;  // null while decoding
  std::list<std::tuple<std::string, std::uintmax_t, std::int64_t>>::iterator used;
};

struct FeatureCache::State {
  using Key = std::tuple<std::string, std::uintmax_t, std::int64_t>;
  State(std::size_t cap, double whole) : max_bytes(cap), whole_seconds(whole) {}
  std::mutex mutex;
  std::condition_variable changed;
  std::map<Key, std::shared_ptr<Entry>> entries;
  std::list<Key> recent;  // most recently used first; finished entries only
  std::size_t bytes = 0;
  std::size_t max_bytes;
  double whole_seconds;
  std::size_t decodes = 0;

  // Drops the least recently used finished entries until the kept bytes fit.
  void trim() {
    while (bytes > max_bytes && recent.size() > 1) {
      const Key key = recent.back();
      recent.pop_back();
      auto it = entries.find(key);
      if (it == entries.end()) continue;
      bytes -= it->second->features->bytes();
      entries.erase(it);
    }
  }
};

FeatureCache::FeatureCache(std::size_t max_bytes, double whole_seconds)
    : state_(std::make_shared<State>(max_bytes, whole_seconds)) {}

Result<std::shared_ptr<const SyncFeatures>> FeatureCache::get(const FeatureSource& source, const CancelSignal* cancel) {
  const State::Key key{source.path, source.size, source.mtime_ns};
  std::shared_ptr<Entry> entry;
  {
    std::unique_lock lock(state_->mutex);
    for (;;) {
      auto it = state_->entries.find(key);
      if (it == state_->entries.end()) break;
      entry = it->second;
      if (entry->features) {
        state_->recent.splice(state_->recent.begin(), state_->recent, entry->used);
        return entry->features;
      }
      // Another analysis decodes this file: its result is awaited (a failed one is tried again here).
      state_->changed.wait_for(lock, std::chrono::milliseconds(50));
      if (cancel && cancel->is_raised()) {
        return fail(AppError::other("the sync analysis was stopped while waiting for '" + source.path + "'"));
      }
      entry.reset();
    }
    entry = std::make_shared<Entry>();
    state_->entries.emplace(key, entry);
    ++state_->decodes;
  }
  // However the decode ends (an exception included), the entry stops being "in flight", so no waiter hangs on it.
  std::optional<Result<std::shared_ptr<const SyncFeatures>>> outcome;
  try {
    outcome.emplace(decode_features(source, cancel, state_->whole_seconds));
  } catch (...) {
    std::lock_guard lock(state_->mutex);
    state_->entries.erase(key);
    state_->changed.notify_all();
    throw;
  }
  auto& decoded = *outcome;
  std::lock_guard lock(state_->mutex);
  if (!decoded) {
    state_->entries.erase(key);
    state_->changed.notify_all();
    return fail(decoded.error());
  }
  entry->features = *decoded;
  state_->recent.push_front(key);
  entry->used = state_->recent.begin();
  state_->bytes += entry->features->bytes();
  state_->trim();
  state_->changed.notify_all();
  return *decoded;
}

std::size_t FeatureCache::decodes() const {
  std::lock_guard lock(state_->mutex);
  return state_->decodes;
}

void FeatureCache::clear() {
  std::lock_guard lock(state_->mutex);
  for (auto it = state_->entries.begin(); it != state_->entries.end();) {
    if (it->second->features) it = state_->entries.erase(it);
    else ++it;
  }
  state_->recent.clear();
  state_->bytes = 0;
}

FeatureCache& session_feature_cache() {
  static FeatureCache cache;
  return cache;
}

}  // namespace trackweld::media
