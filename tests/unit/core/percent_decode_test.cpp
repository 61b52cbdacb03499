#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/percent_decode.hpp"

namespace trackweld::text {
namespace {

TEST(PercentDecode, EscapesPlusSignsAndMalformedInput) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string text;
    PlusSign plus;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"plain text", "/home/ann/clip.mov", PlusSign::Literal, "/home/ann/clip.mov"},
      {"empty", "", PlusSign::Literal, ""},
      {"either letter case", "%2f%2F%41%7e", PlusSign::Literal, "//A~"},
      {"UTF-8 bytes", "%D0%B7%D0%B2%D1%83%D0%BA", PlusSign::Literal, "звук"},
      {"raw UTF-8 passes", "звук%20a", PlusSign::Literal, "звук a"},
      {"bytes, not checked as UTF-8", "%C0%AF%FF", PlusSign::Literal, "\xC0\xAF\xFF"s},
      {"NUL is a byte like any other", "a%00b", PlusSign::Literal, "a\0b"s},
      {"decoded once", "%2541", PlusSign::Literal, "%41"},
      {"plus in a path", "a+b%2B", PlusSign::Literal, "a+b+"},
      {"plus in a form value", "a+b%2B+", PlusSign::Space, "a b+ "},
      {"escape cut short at the end", "clip%2", PlusSign::Literal, std::nullopt},
      {"lone percent", "%", PlusSign::Literal, std::nullopt},
      {"percent at the end", "abc%", PlusSign::Literal, std::nullopt},
      {"not hexadecimal", "%zz", PlusSign::Literal, std::nullopt},
      {"one digit then a letter", "%4g", PlusSign::Literal, std::nullopt},
      {"a sign is no digit", "%+1", PlusSign::Space, std::nullopt},
      {"space is no digit", "% 1", PlusSign::Literal, std::nullopt},
      {"a bad escape after good ones", "%41%41%4", PlusSign::Literal, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(percent_decode(c.text, c.plus), c.decoded);
  }
}

TEST(PercentDecode, LongInputIsDecodedWhole) {
  std::string text;
  for (int i = 0; i < 200'000; ++i) text += "%41b";
  const auto decoded = percent_decode(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 400'000u);
  EXPECT_EQ(decoded->substr(0, 4), "AbAb");
  EXPECT_EQ(percent_decode(text + "%"), std::nullopt);
}

}  // namespace
}  // namespace trackweld::text
