// The names an output goes by before it is whole, and what is kept of ffmpeg's diagnostics.
#include <gtest/gtest.h>

#include <set>

#include "execution/diagnostic_tail.hpp"
#include "execution/output_names.hpp"

namespace trackweld::execution {
namespace {

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(OutputNames, TemporaryAndFailedNamesBesideTheOutput) {
  struct Case {
    const char* final_path;
    const char* temporary_head;  // before the 8 hex digits
    const char* temporary_tail;  // after them
    const char* failed;
  };
  const Case cases[] = {
      {"/w/out.mp4", "/w/.out.trackweld-", ".mp4", "/w/out.failed.mp4"},
      {"/w/film.final.mkv", "/w/.film.final.trackweld-", ".mkv", "/w/film.final.failed.mkv"},
      {"/w/no extension", "/w/.no extension.trackweld-", "", "/w/no extension.failed"},
      {"/w/.hidden", "/w/..hidden.trackweld-", "", "/w/.hidden.failed"},
      {"/w/Фильм_ru.m2ts", "/w/.Фильм_ru.trackweld-", ".m2ts", "/w/Фильм_ru.failed.m2ts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.final_path);
    const std::string temporary = temporary_output_path(c.final_path);
    const std::string head = c.temporary_head, tail = c.temporary_tail;
    ASSERT_EQ(temporary.size(), head.size() + 8 + tail.size());
    EXPECT_TRUE(temporary.starts_with(head)) << temporary;
    EXPECT_TRUE(temporary.ends_with(tail)) << temporary;
    EXPECT_EQ(name_of(temporary).size(), name_of(c.final_path).size() + temporary_name_extra_bytes);
    EXPECT_TRUE(is_temporary_output_name(name_of(temporary))) << temporary;
    EXPECT_FALSE(is_temporary_output_name(name_of(c.final_path)));
    EXPECT_EQ(failed_output_path(c.final_path), c.failed);
  }
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(temporary_output_path("/w/out.mp4"));
  EXPECT_EQ(seen.size(), 100u) << "a fresh name each time";
}

TEST(OutputNames, ATooLongNameIsCutInItsStemAtACharacterBoundary) {
  std::string stem;
  for (int i = 0; i < 120; ++i) stem += "ж";  // 240 bytes
  const std::string temporary = name_of(temporary_output_path("/w/" + stem + ".mkv"));
  EXPECT_LE(temporary.size(), max_file_name_bytes);
  EXPECT_TRUE(temporary.ends_with(".mkv"));
  EXPECT_TRUE(is_temporary_output_name(temporary));
  const std::string kept = temporary.substr(1, temporary.find(".trackweld-") - 1);
  EXPECT_EQ(kept.size() % 2, 0u) << "no letter cut in half";
  EXPECT_TRUE(stem.starts_with(kept));
}

TEST(OutputNames, OnlyTheExactPatternIsATemporaryName) {
  for (const char* name : {".out.trackweld-0123abcd.mp4", ".a.trackweld-ffffffff", "..b.trackweld-00000000.mkv",
                           ".x.trackweld-12345678.trackweld-abcdef01.ts"}) {
    EXPECT_TRUE(is_temporary_output_name(name)) << name;
  }
  for (const char* name :
       {"out.trackweld-0123abcd.mp4", ".out.trackweld-0123ABCD.mp4", ".out.trackweld-0123abc.mp4",
        ".out.trackweld-0123abcde.mp4", ".out.trackweld-0123abcd.mp4.part", ".trackweld-0123abcd.mp4", ".out.mp4",
        "out.mp4", "", ".", "dir/.out.trackweld-0123abcd.mp4"}) {
    EXPECT_FALSE(is_temporary_output_name(name)) << name;
  }
}

TEST(DiagnosticTail, KeepsTheLastLinesCutShortWithACountOfTheRest) {
  DiagnosticTail tail(3, 10);
  EXPECT_EQ(tail.text(), "ffmpeg failed");
  tail.replace_in_lines("/w/.out.trackweld-0123abcd.mp4", "/w/out.mp4");
  for (const char* line : {"  ", "Error writing trailer of /w/.out.trackweld-0123abcd.mp4: No space", "two", " three ",
                           "ééééééé", "five"}) {
    tail.take(line);
  }
  EXPECT_EQ(tail.dropped(), 2u);
  EXPECT_TRUE(tail.output_unfinished()) << "remembered after its line was dropped";
  // A letter is never cut in half: 10 bytes hold five "é".
  EXPECT_EQ(tail.text(), "… 2 earlier lines not shown\nthree\nééééé…\nfive");

  DiagnosticTail one(1, 400);
  one.replace_in_lines("/w/.out.trackweld-0123abcd.mp4", "/w/out.mp4");
  one.take("Error closing file /w/.out.trackweld-0123abcd.mp4: Input/output error");
  EXPECT_EQ(one.text(), "Error closing file /w/out.mp4: Input/output error");
  EXPECT_TRUE(one.output_unfinished());
  one.take("\xff\xfe bad bytes");
  EXPECT_EQ(one.text(), "… 1 earlier line not shown\n\xEF\xBF\xBD\xEF\xBF\xBD bad bytes");
}

TEST(DiagnosticTail, CountsAreGroupedInThousands) {
  EXPECT_EQ(grouped_count(0), "0");
  EXPECT_EQ(grouped_count(999), "999");
  EXPECT_EQ(grouped_count(1000), "1,000");
  EXPECT_EQ(grouped_count(65717), "65,717");
  EXPECT_EQ(grouped_count(2999802), "2,999,802");
}

}  // namespace
}  // namespace trackweld::execution
