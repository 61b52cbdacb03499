// In-process probe latency: probe_video (resolve ffprobe, checked once per file identity, run, parse) against a
// plain ffprobe run with the same arguments, and the first get_ffmpeg_status (a status refresh with its
// "-version" check) against a plain "ffmpeg -version", without TrackWeld's own process start-up.
// Built and run by bench/probe_bench.sh:  probe_inprocess FILE RUNS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "media/probe.hpp"
#include "os/process.hpp"

namespace {
using Clock = std::chrono::steady_clock;

template <class Fn>
double elapsed_ms(Fn&& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE RUNS\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  using namespace trackweld;
  auto ffprobe = ffmpeg::resolve_ffprobe();
  if (!ffprobe || !media::probe_video(file)) {
    std::fprintf(stderr, "probe_video does not work here\n");
    return 1;
  }
  auto ffmpeg_tool = ffmpeg::resolve_ffmpeg(std::nullopt);
  if (!ffmpeg_tool) {
    std::fprintf(stderr, "no ffmpeg here\n");
    return 1;
  }
  std::vector<double> plain, probe, plain_version, status;
  for (int i = 0; i < runs; ++i) {
    auto run_plain = [&] { os::run_and_capture(ffprobe->executable, media::ffprobe_arguments(file)); };
    auto run_probe = [&] { (void)media::probe_video(file); };
    if (i % 2) {
      probe.push_back(elapsed_ms(run_probe));
      plain.push_back(elapsed_ms(run_plain));
    } else {
      plain.push_back(elapsed_ms(run_plain));
      probe.push_back(elapsed_ms(run_probe));
    }
  }
  for (int i = 0; i < runs; ++i) {
    // A fresh state and no remembered tool check each time: the first get_ffmpeg_status of a process finds
    // both empty, refreshes the status and runs "-version".
    auto run_status = [&] {
      ffmpeg::forget_checked_tools();
      AppState state;
      if (auto cached = state.cached_ffmpeg_status.get()) return;
      state.cached_ffmpeg_status.set(ffmpeg::refresh_ffmpeg_status(state));
    };
    auto run_version = [&] { os::run_and_capture(ffmpeg_tool->executable, {"-version"}); };
    if (i % 2) {
      status.push_back(elapsed_ms(run_status));
      plain_version.push_back(elapsed_ms(run_version));
    } else {
      plain_version.push_back(elapsed_ms(run_version));
      status.push_back(elapsed_ms(run_status));
    }
  }
  std::printf("in-process, %d pairs; medians in ms\n", runs);
  std::printf("plain ffprobe (same arguments)     %8.1f\n", median(plain));
  std::printf("probe_video in-process             %8.1f   ratio %.2f\n", median(probe), median(probe) / median(plain));
  std::printf("plain ffmpeg -version              %8.1f\n", median(plain_version));
  std::printf("first get_ffmpeg_status in-process %8.1f   ratio %.2f\n", median(status),
              median(status) / median(plain_version));
  return 0;
}
