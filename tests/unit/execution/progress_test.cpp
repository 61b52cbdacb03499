/*
 * Feeds `key=value` progress lines to a ProgressParser and checks the samples that come out. Lines
 * gather values until a `progress=` line closes the block and yields one sample, after which the
 * next block starts empty. The number readers and two text helpers are also tested directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "execution/progress.hpp"

namespace trackweld::execution {
namespace {

// Lines that do not close a block yield nothing, so the result has one sample for each finished
// block.
std::vector<ProgressSample> feed_all(double total_sec, const std::vector<std::string>& lines) {
  ProgressParser parser(total_sec);
  std::vector<ProgressSample> samples;
  for (const auto& line : lines) {
    if (auto sample = parser.feed(line)) samples.push_back(*sample);
  }
  return samples;
}

TEST(Progress, Blocks) {
  struct Case {
    const char* name;
    double total_sec;
    std::vector<std::string> lines;
    double percent, current_sec;
    std::optional<double> speed;
  };
  // Percent is a fraction from 0 to 1: 2500000 microseconds are 2.5 s, and 2.5 of 10 s gives 0.25.
  // Just the fraction is clamped, so 9 s of 4 gives 1.0 while the time stays 9.0. A total of zero
  // gives 0 instead of a division by zero.
  const Case cases[] = {
      {"plain block", 10, {"frame=25", "out_time_us=2500000", "speed=1.25x", "progress=continue"}, 0.25, 2.5, 1.25},
      {"out_time_ms carries microseconds", 10, {"out_time_ms=5000000", "progress=continue"}, 0.5, 5.0, std::nullopt},
      {"later time key wins", 10, {"out_time_us=1000000", "out_time_ms=3000000", "progress=continue"}, 0.3, 3.0, {}},
      {"N/A times and speed", 10, {"out_time_us=N/A", "out_time_ms=N/A", "speed=N/A", "progress=continue"}, 0, 0, {}},
      {"padded speed", 10, {"out_time_us=1000000", "speed=  11x", "progress=continue"}, 0.1, 1.0, 11.0},
      {"exponent speed", 10, {"speed=1.2e+03x", "progress=continue"}, 0, 0, 1200.0},
      {"end block", 4, {"out_time_us=4000000", "progress=end"}, 1.0, 4.0, {}},
      {"clamped above", 4, {"out_time_us=9000000", "progress=continue"}, 1.0, 9.0, {}},
      {"clamped below", 4, {"out_time_us=-500000", "progress=continue"}, 0.0, -0.5, {}},
      {"zero length", 0, {"out_time_us=3000000", "progress=continue"}, 0.0, 3.0, {}},
      {"surrounding space and CR", 10, {"  out_time_us=1000000\r", "progress=continue\r"}, 0.1, 1.0, {}},
      {"other keys and no '=' ignored",
       10,
       {"bitrate=100kbits/s", "garbage", "out_time=00:00:01.0", "progress=end"},
       0,
       0,
       {}},
      {"key compared exactly", 10, {"OUT_TIME_US=1000000", "progress=continue"}, 0, 0, {}},
  };
  for (const auto& c : cases) {
    auto samples = feed_all(c.total_sec, c.lines);
    ASSERT_EQ(samples.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(samples[0].percent, c.percent) << c.name;
    EXPECT_DOUBLE_EQ(samples[0].current_time_sec, c.current_sec) << c.name;
    EXPECT_EQ(samples[0].speed, c.speed) << c.name;
  }
}

TEST(Progress, EachBlockStartsAfresh) {
  // The second block holds nothing but its closing line, so any time or speed in it would be left
  // over from the first.
  auto samples = feed_all(10, {"out_time_us=2000000", "speed=2x", "progress=continue", "progress=end"});
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1].current_time_sec, 0);
  EXPECT_EQ(samples[1].speed, std::nullopt);
}

TEST(Progress, Numbers) {
  EXPECT_EQ(parse_progress_integer("+12"), 12);
  // The lowest 64-bit value must be read whole, while one past the highest gives no value instead
  // of wrapping.
  EXPECT_EQ(parse_progress_integer("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_progress_integer("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_progress_integer(""), std::nullopt);
  EXPECT_EQ(parse_progress_integer("1.5"), std::nullopt);
  EXPECT_EQ(parse_progress_integer(" 1"), std::nullopt);
  EXPECT_EQ(parse_speed("0.5xx"), 0.5);
  EXPECT_EQ(parse_speed("x"), std::nullopt);
  EXPECT_EQ(parse_speed("fast"), std::nullopt);
  EXPECT_TRUE(std::isinf(*parse_speed("inf")));  // sent as null by the runner
}

TEST(Progress, DiagnosticTextIsMadeValidUtf8) {
  EXPECT_EQ(utf8::lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  // A lone E9 byte is not valid UTF-8. It becomes U+FFFD, the bytes EF BF BD, and the text after
  // it is kept.
  EXPECT_EQ(utf8::lossy("caf\xE9.mp4"), "caf\xEF\xBF\xBD.mp4");
  EXPECT_EQ(text::trim(" \t x y \r\n"), "x y");
}

}  // namespace
}  // namespace trackweld::execution
