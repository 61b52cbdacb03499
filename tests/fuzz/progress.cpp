// ffmpeg's progress stream, line by line: the share done stays within 0..1 whatever the lines say.
// Input: the first line is the operation's length in seconds, the rest is the stream.
#include <cmath>
#include <string>

#include "execution/progress.hpp"

using namespace trackweld::execution;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first_end = text.find('\n');
  // Any decimal number; the length comes from a JSON plan, which cannot hold NaN.
  const auto length = parse_speed(text.substr(0, first_end));
  ProgressParser parser(length && !std::isnan(*length) ? *length : 10);
  if (first_end == std::string_view::npos) return 0;
  text.remove_prefix(first_end + 1);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    if (auto sample = parser.feed(line)) {
      if (!(sample->percent >= 0 && sample->percent <= 1)) __builtin_trap();
    }
    (void)parse_progress_integer(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
