// The sync detector's cost against plain ffmpeg decoding the same audio to null, side by side in one run.
// Built with -DTRACKWELD_BENCH=ON and run by bench/sync_bench.sh, which makes the long files:
//   sync_bench episode VIDEO AUDIO RUNS     one pair, a fresh cache each run
//   sync_bench season LIST AT_ONCE          every pair of LIST (lines "VIDEO<TAB>AUDIO") through the detect_sync
//                                           command, AT_ONCE in flight as the page sends them; against each pair's
//                                           two plain decodes one after another, and each file's once
//   sync_bench memory VIDEO AUDIO           one analysis; this process's peak memory (ffmpeg's own is apart)
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/command_table.hpp"
#include "core/protocol.hpp"
#include "ffmpeg/tools.hpp"
#include "media/sync_commands.hpp"
#include "media/sync_detect.hpp"
#include "os/process.hpp"

namespace {
using namespace trackweld;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ffmpeg decoding the first audio stream of each file to null, in one run.
bool plain_decode(const std::filesystem::path& ffmpeg, const std::vector<std::string>& files) {
  std::vector<std::string> args = {"-nostdin", "-v", "error"};
  for (const auto& file : files) args.insert(args.end(), {"-i", file});
  for (std::size_t i = 0; i < files.size(); ++i) args.insert(args.end(), {"-map", std::to_string(i) + ":a:0"});
  args.insert(args.end(), {"-f", "null", "-"});
  auto run = os::run_and_capture(ffmpeg, args, std::chrono::minutes(30));
  auto* done = std::get_if<os::CapturedRun>(&run);
  return done && os::exited_cleanly(done->status);
}

// User and system time of this process and its ended children.
double cpu_seconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

int episode(const std::filesystem::path& ffmpeg, const std::string& video, const std::string& audio, int runs) {
  std::vector<double> analysis, together, apart;
  for (int i = 0; i < runs; ++i) {
    media::FeatureCache cache;
    auto start = Clock::now();
    auto result = media::detect_sync({ffmpeg, video, audio}, cache, nullptr);
    analysis.push_back(seconds_since(start));
    if (!result) {
      std::fprintf(stderr, "analysis failed: %s\n", result.error().message().c_str());
      return 1;
    }
    if (i == 0) {
      std::printf("answer: %s (peak score %.1f, %zu of %zu windows agree)\n", media::to_json(*result).dump().c_str(),
                  result->peak_score, result->agreeing_windows, result->windows);
    }
    start = Clock::now();
    if (!plain_decode(ffmpeg, {video, audio})) return 1;
    together.push_back(seconds_since(start));
    start = Clock::now();
    if (!plain_decode(ffmpeg, {video}) || !plain_decode(ffmpeg, {audio})) return 1;
    apart.push_back(seconds_since(start));
  }
  std::printf("runs: %d; medians in s\n", runs);
  std::printf("plain ffmpeg, both streams to null in one run   %8.2f\n", median(together));
  std::printf("plain ffmpeg, one stream after the other        %8.2f\n", median(apart));
  std::printf("analysis (detect_sync, nothing cached)          %8.2f\n", median(analysis));
  std::printf("episode analysis / plain decode in one run: ratio %.2f\n", median(analysis) / median(together));
  std::printf("episode analysis / plain decodes one after the other: ratio %.2f\n", median(analysis) / median(apart));
  return 0;
}

int season(const std::filesystem::path& ffmpeg, const std::string& list, std::size_t at_once) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  CommandTable table;
  media::register_sync_commands(table);
  AppState state;
  EventBus events;
  NoDialogs dialogs("no dialogs in the bench");
  boost::asio::thread_pool pool(8);
  BackgroundWork background;
  Dispatcher dispatcher(table, CommandContext{state, events, dialogs, pool.get_executor(), background});

  const double cpu_before = cpu_seconds();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, running = 0, done = 0, matched = 0, failed = 0;
  const auto start = Clock::now();
  std::unique_lock lock(mutex);
  while (done < pairs.size()) {
    while (running < at_once && next < pairs.size()) {
      const auto& [video, audio] = pairs[next++];
      ++running;
      nlohmann::json args = {{"args", {{"videoPath", video}, {"audioPath", audio}}}};
      lock.unlock();
      dispatcher.run(protocol::decode_read_request(table, "detect_sync", protocol::ReadArguments(args)),
                     [&](DispatchOutcome outcome) {
                       std::lock_guard guard(mutex);
                       auto* answer = std::get_if<nlohmann::ordered_json>(&outcome);
                       if (!answer) ++failed;
                       else if ((*answer)["status"] == "matched") ++matched;
                       --running;
                       ++done;
                       changed.notify_all();
                     });
      lock.lock();
    }
    changed.wait(lock);
  }
  lock.unlock();
  const double analysed = seconds_since(start);
  const double analysis_cpu = cpu_seconds() - cpu_before;
  pool.join();

  std::set<std::string> files;
  for (const auto& [video, audio] : pairs) {
    files.insert(video);
    files.insert(audio);
  }
  auto plain_start = Clock::now();
  for (const auto& [video, audio] : pairs) {
    if (!plain_decode(ffmpeg, {video}) || !plain_decode(ffmpeg, {audio})) return 1;
  }
  const double plain_pairs = seconds_since(plain_start);
  plain_start = Clock::now();
  for (const auto& file : files) {
    if (!plain_decode(ffmpeg, {file})) return 1;
  }
  const double plain_files = seconds_since(plain_start);
  std::printf("pairs: %zu (%zu files), %zu at once on %u cores; matched %zu, failed %zu\n", pairs.size(), files.size(),
              at_once, os::usable_cores(), matched, failed);
  std::printf("plain ffmpeg, each pair's two streams, one decode after another  %8.2f s\n", plain_pairs);
  std::printf("plain ffmpeg, each file once, one decode after another           %8.2f s\n", plain_files);
  std::printf("every pair analysed through detect_sync                          %8.2f s (CPU %.2f s)\n", analysed,
              analysis_cpu);
  std::printf("season analysis / each pair's decodes one after another: ratio %.2f\n", analysed / plain_pairs);
  std::printf("season analysis / each file's decode one after another: ratio %.2f\n", analysed / plain_files);
  return failed ? 1 : 0;
}

int memory(const std::filesystem::path& ffmpeg, const std::string& video, const std::string& audio) {
  media::FeatureCache cache;
  const auto start = Clock::now();
  auto result = media::detect_sync({ffmpeg, video, audio}, cache, nullptr);
  if (!result) {
    std::fprintf(stderr, "analysis failed: %s\n", result.error().message().c_str());
    return 1;
  }
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf("answer: %s (%.1f s)\n", media::to_json(*result).dump().c_str(), seconds_since(start));
  std::printf("peak memory of the analysis: %.0f MB\n", self.ru_maxrss / 1024.0);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto ffmpeg = trackweld::ffmpeg::resolve_ffmpeg(std::nullopt);
  if (!ffmpeg) {
    std::fprintf(stderr, "no ffmpeg: %s\n", ffmpeg.error().message().c_str());
    return 1;
  }
  if (args.size() == 4 && args[0] == "episode")
    return episode(ffmpeg->executable, args[1], args[2], std::stoi(args[3]));
  if (args.size() == 3 && args[0] == "season") return season(ffmpeg->executable, args[1], std::stoul(args[2]));
  if (args.size() == 3 && args[0] == "memory") return memory(ffmpeg->executable, args[1], args[2]);
  std::fprintf(stderr, "usage: %s episode VIDEO AUDIO RUNS | season LIST AT_ONCE | memory VIDEO AUDIO\n", argv[0]);
  return 2;
}
