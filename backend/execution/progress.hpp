#pragma once
// ffmpeg's machine-readable progress output ("-progress pipe:1"): key=value lines, each block ended by
// a "progress=continue" or "progress=end" line. Pure: lines in, samples out.
#include <cstdint>
#include <optional>
#include <string_view>

namespace trackweld::execution {

struct ProgressSample {
  double percent = 0;  // 0..1 of the operation's length
  double current_time_sec = 0;
  std::optional<double> speed;  // none when the block carried no usable speed
};

// Signed decimal integer: an optional sign, digits only, no overflow.
std::optional<std::int64_t> parse_progress_integer(std::string_view text);
// ffmpeg's speed value ("1.25x", "  11x", "1.2e+03x"): padding and trailing "x" removed, then a number.
std::optional<double> parse_speed(std::string_view value);
// current / total, held to 0..1; 0 when the total is 0 or less.
double progress_percent(double current_time_sec, double total_sec);

class ProgressParser {
 public:
  explicit ProgressParser(double total_sec) : total_sec_(total_sec) {}

  // One line of the progress stream; a sample at the end of every block.
  std::optional<ProgressSample> feed(std::string_view line);

 private:
  double total_sec_;
  double current_time_sec_ = 0;
  std::optional<double> speed_;
};

}  // namespace trackweld::execution
