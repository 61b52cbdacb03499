/*
 * Turns ffmpeg's key=value progress lines into samples, one line at a time. Time and speed lines
 * only update the parser's state; the progress line that ends a block turns that state into a
 * sample and clears it for the next block. Lines must therefore arrive in stream order.
 */
#include "execution/progress.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "core/text.hpp"

namespace trackweld::execution {

std::optional<std::int64_t> parse_progress_integer(std::string_view text) {
  bool is_negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    is_negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so that the most negative value still fits.
  std::string digits = (is_negative ? "-" : "") + std::string(text);
  // from_chars reports overflow as an error, so a value beyond 64 bits gives none rather than a
  // clipped number.
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_speed(std::string_view value) {
  value = text::trim(value);
  while (!value.empty() && value.back() == 'x') value.remove_suffix(1);
  value = text::trim(value);
  // from_chars accepts a leading minus but not a plus, so the plus is dropped first.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  double speed = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), speed);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return speed;
}

double progress_percent(double current_time_sec, double total_sec) {
  // Written as a negation so that a NaN total also gives 0.
  if (!(total_sec > 0)) return 0;
  double percent = current_time_sec / total_sec;
  if (percent < 0) return 0;
  if (percent > 1) return 1;
  return percent;
}

std::optional<ProgressSample> ProgressParser::feed(std::string_view line) {
  line = text::trim(line);
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, equals);
  std::string_view value = line.substr(equals + 1);
  // Both keys carry microseconds (out_time_ms is misnamed by ffmpeg); the later one in a block wins.
  if (key == "out_time_us" || key == "out_time_ms") {
    // An unreadable value such as "N/A" keeps what the block already had. With a total of 20 s,
    // 5000000 becomes 5 s and a percent of 0.25.
    if (auto micros = parse_progress_integer(value)) current_time_sec_ = static_cast<double>(*micros) / 1'000'000.0;
  } else if (key == "speed") {
    if (auto speed = parse_speed(value)) speed_ = speed;
  } else if (key == "progress") {
    ProgressSample sample{progress_percent(current_time_sec_, total_sec_), current_time_sec_, speed_};
    // Without this reset, a block lacking a usable time or speed would repeat the previous
    // block's.
    current_time_sec_ = 0;
    speed_.reset();
    return sample;
  }
  return std::nullopt;
}

}  // namespace trackweld::execution
