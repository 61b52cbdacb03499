// The bounded JSON reader under every input, and what a document at its limits may safely go through.
#include "core/json_limits.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "core/protocol.hpp"
#include "core/strict_json.hpp"
#include "support/refusal_cases.hpp"

namespace trackweld {
namespace {

using Kind = JsonReadError::Kind;
using testing::nested_arrays;
using testing::nested_objects;

// Objects and arrays taking turns, `depth` in all, with a string and a number at every level.
std::string mixed_nesting(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? R"([1,"s",)" : R"({"n":1,"k":)";
  text += "null";
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "]" : "}";
  return text;
}

TEST(JsonLimits, DepthAndSizeAreRefusedPastTheirLimitsByEveryReader) {
  const JsonLimits small{64, max_json_depth};
  struct Case {
    const char* what;
    std::string text;
    JsonLimits limits;
    std::optional<Kind> refusal;  // none: read
    std::string detail;
  };
  const Case cases[] = {
      {"a scalar", "7", request_json_limits, std::nullopt, ""},
      {"arrays to the limit", nested_arrays(64), request_json_limits, std::nullopt, ""},
      {"objects to the limit", nested_objects(64), request_json_limits, std::nullopt, ""},
      {"both kinds to the limit", mixed_nesting(64), request_json_limits, std::nullopt, ""},
      {"arrays one past", nested_arrays(65), request_json_limits, Kind::TooDeep,
       "the JSON text nests deeper than 64 levels"},
      {"objects one past", nested_objects(65), stored_json_limits, Kind::TooDeep,
       "the JSON text nests deeper than 64 levels"},
      {"both kinds one past", mixed_nesting(65), tool_report_json_limits, Kind::TooDeep,
       "the JSON text nests deeper than 64 levels"},
      // 2 MB nested a million deep: refused at level 65, long before the end.
      {"a million deep", nested_arrays(1'000'000), request_json_limits, Kind::TooDeep,
       "the JSON text nests deeper than 64 levels"},
      {"a million deep and cut short", std::string(1'000'000, '['), request_json_limits, Kind::TooDeep,
       "the JSON text nests deeper than 64 levels"},
      {"brackets inside a string do not nest", "\"" + nested_arrays(1000) + "\"", request_json_limits, std::nullopt,
       ""},
      {"exactly the byte limit", "\"" + std::string(62, 'x') + "\"", small, std::nullopt, ""},
      {"one byte past it", "\"" + std::string(63, 'x') + "\"", small, Kind::TooLarge,
       "the JSON text is larger than 64 bytes"},
      {"not JSON", "[1,", request_json_limits, Kind::Syntax, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto plain = parse_bounded_json(c.text, c.limits);
    auto noting = parse_json_noting_duplicates(c.text, c.limits);
    auto strict = parse_strict_json(c.text, c.limits);
    ASSERT_EQ(plain.has_value(), !c.refusal);
    ASSERT_EQ(noting.has_value(), !c.refusal);
    ASSERT_EQ(strict.has_value(), !c.refusal);
    if (!c.refusal) continue;
    EXPECT_EQ(plain.error().kind, *c.refusal);
    EXPECT_EQ(noting.error().kind, *c.refusal);
    if (!c.detail.empty()) {
      EXPECT_EQ(plain.error().detail, c.detail);
      EXPECT_EQ(strict.error(), c.detail);
    }
  }
  EXPECT_EQ(describe_byte_limit(request_json_limits.max_bytes), "64 MiB");
  EXPECT_EQ(describe_byte_limit(stored_json_limits.max_bytes), "4 MiB");
}

// Runs `work` on a thread with a stack of `bytes`, far smaller than a pool thread's (8 MiB), as a
// sanitizer's larger frames would make it.
void run_on_small_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto start = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(JsonLimits, ADocumentAtTheLimitIsCopiedComparedDumpedAndDestroyedOnASmallStack) {
  const std::string at_limit = mixed_nesting(max_json_depth);
  const std::string past_limit = mixed_nesting(max_json_depth + 1) + nested_arrays(200'000);
  run_on_small_stack(256 * 1024, [&] {
    auto read = protocol::read_arguments(at_limit);
    ASSERT_TRUE(read.has_value());
    nlohmann::json copy = *read;  // copying recurses once per level
    nlohmann::ordered_json ordered(copy);
    EXPECT_TRUE(copy == *read);
    const std::string pretty = ordered.dump(2);
    EXPECT_EQ(bounded_dump(ordered, 2, stored_json_limits.max_bytes).value(), pretty);
    EXPECT_EQ(nlohmann::json::parse(copy.dump()), *read);
    EXPECT_FALSE(protocol::read_arguments(past_limit).has_value());
  });
}

TEST(JsonLimits, BoundedDumpNeverBuildsATextPastItsLimit) {
  const auto value = nlohmann::ordered_json::parse(R"({"b":[1,2,{"c":"x"}],"a":"\u00e9"})");
  const std::string pretty = value.dump(2);
  EXPECT_EQ(bounded_dump(value, 2, pretty.size()).value(), pretty);
  EXPECT_EQ(bounded_dump(value, -1, 1024).value(), value.dump());
  EXPECT_EQ(bounded_dump(value, 2, pretty.size() - 1).error(),
            "the JSON text would be larger than " + std::to_string(pretty.size() - 1) + " bytes");
  // An argument text well within a request, nested to the limit over and over, would be a gigabyte written
  // with indentation; it is refused at the stored limit instead.
  const auto piled =
      parse_bounded_json("[" + nested_arrays(60) + std::string(",") + nested_arrays(60) + "]", request_json_limits);
  ASSERT_TRUE(piled.has_value());
  nlohmann::json many = nlohmann::json::array();
  for (int i = 0; i < 20'000; ++i) many.push_back((*piled)[0]);
  EXPECT_EQ(bounded_dump(many, 2, stored_json_limits.max_bytes).error(), "the JSON text would be larger than 4 MiB");
  // Not UTF-8: an error as dump() would throw, never a crash.
  EXPECT_FALSE(bounded_dump(nlohmann::json(std::string("\xff")), 2, 1024).has_value());
}

}  // namespace
}  // namespace trackweld
