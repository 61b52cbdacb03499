// The ISO base media reader on any bytes: it answers or refuses with a reason, and what it answers is a set
// of facts the output check can compare (lengths that are times, lengths only for streams it counted); read for a
// probe, its records are made and written as the UI would receive them.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/mp4_facts.hpp"
#include "media/probe.hpp"

using namespace trackweld;

namespace {

bool is_time(std::optional<double> seconds) { return !seconds || (std::isfinite(*seconds) && *seconds >= 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::optional<double> count_until : {std::optional<double>{}, std::optional<double>{1.5}}) {
    std::string why_not;
    auto facts = media::mp4_facts_of_bytes(bytes, count_until, &why_not);
    if (!facts) {
      if (why_not.empty()) __builtin_trap();
      continue;
    }
    if (!is_time(facts->video_sec) || !is_time(facts->audio_sec)) __builtin_trap();
    if (facts->video_streams == 0 && (facts->video_sec || facts->video_packets)) __builtin_trap();
    if (facts->audio_streams == 0 && facts->audio_sec) __builtin_trap();
  }
  std::string why_not;
  if (auto facts = media::mp4_probe_facts_of_bytes(bytes, &why_not)) {
    if (auto video = media::video_probe_of(*facts)) (void)media::to_json(*video).dump();
    if (auto audio = media::audio_probe_of(*facts)) (void)media::to_json(*audio).dump();
  } else if (why_not.empty()) {
    __builtin_trap();
  }
  return 0;
}
