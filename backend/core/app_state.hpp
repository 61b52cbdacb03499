#pragma once
// The backend's one shared state object. Each field has its own lock, held only to copy, insert,
// remove or replace; never across a wait, and never two at once.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel_signal.hpp"
#include "core/ffmpeg_status.hpp"

namespace trackweld {

template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs fn(value&) under the lock; fn must not wait on anything.
  template <class Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct AppState {
  // Execution id (the plan's id) -> the cancel signal its runner watches. An entry goes with a cancel, or
  // with the end of its run (just before execution-completed), so finished runs hold nothing.
  Guarded<std::map<std::string, std::shared_ptr<CancelSignal>>> executions;
  Guarded<std::optional<std::string>> custom_ffmpeg_path;
  Guarded<std::optional<FfmpegStatus>> cached_ffmpeg_status;
  // Present while a download runs.
  Guarded<std::shared_ptr<CancelSignal>> download_cancel;
  // Raised once, as shutdown begins: probes and tool checks watch it and stop their child at once.
  CancelSignal stopping;
};

}  // namespace trackweld
