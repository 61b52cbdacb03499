// The one UTF-8 cleaner: what each kind of broken text becomes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"

namespace trackweld::utf8 {
namespace {

// What one invalid part turns into.
constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

std::string repeated(const char* piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A sequence that is right so far but cut short becomes one replacement: E2 82 gives one. A byte
// that cannot follow its lead ends the part at once: in ED A0 80, A0 is not allowed after ED, so
// the lead and the two stray bytes give three.
TEST(Utf8, EachInvalidPartBecomesOneReplacement) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  // The cut four-byte case is written as two literals because "b" is a hex digit and would be read
  // into the \x8E escape.
  const Case cases[] = {
      {"ascii", "clip 01.mov", "clip 01.mov"},
      {"two, three and four bytes", "\xD0\x96\xE2\x82\xAC\xF0\x9F\x8E\xAC", "\xD0\x96\xE2\x82\xAC\xF0\x9F\x8E\xAC"},
      {"boundaries", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"latin-1 byte in a name", "caf\xE9.mp4", std::string("caf") + R + ".mp4"},
      {"truncated at the end", "a\xE2\x82", std::string("a") + R},
      {"truncated four-byte, then ascii",
       "\xF0\x9F\x8E"
       "b",
       std::string(R) + "b"},
      {"truncated, then another lead", "\xE2\x82\xE2\x82\xAC", std::string(R) + "\xE2\x82\xAC"},
      {"lone continuation bytes", "\x80\xBF", repeated(R, 2)},
      {"overlong slash", "\xC0\xAF", repeated(R, 2)},
      {"overlong three-byte", "\xE0\x80\xAF", repeated(R, 3)},
      {"overlong four-byte", "\xF0\x80\x80\xAF", repeated(R, 4)},
      {"surrogate", "\xED\xA0\x80", repeated(R, 3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", repeated(R, 4)},
      {"impossible bytes", "\xFE\xFF", repeated(R, 2)},
      {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lossy(c.input), c.expected);
    // Text is valid exactly when cleaning leaves it unchanged.
    EXPECT_EQ(is_valid(c.input), c.input == c.expected);
    EXPECT_TRUE(is_valid(lossy(c.input)));
    // A name sent raw in a JSON reply reads the same as one cleaned here first.
    EXPECT_EQ(nlohmann::json(c.input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
              nlohmann::json(lossy(c.input)).dump());
  }
}

// The length tells the caller how far to step: 3 for the whole euro sign, 2 for its cut-off start,
// so that the "x" after it is read next.
TEST(Utf8, DecodingStepsOverWhatLossyReplaces) {
  std::size_t length = 0;
  EXPECT_EQ(decode_at("\xE2\x82\xAC", 0, length), U'\u20AC');
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(decode_at("\xE2\x82x", 0, length), U'\uFFFD');
  EXPECT_EQ(length, 2u);
  // Trimming covers Unicode spaces too, here U+2003 in front and U+00A0 before the tab.
  EXPECT_EQ(trim_white_space("\xE2\x80\x83 name\xC2\xA0\t"), "name");
}

}  // namespace
}  // namespace trackweld::utf8
