/*
 * Pins the error texts that callers and the UI see: the kind name, the prefixed message and the
 * JSON form of each factory's result, then the conversions from a system error code and a JSON
 * parser exception.
 */
#include <gtest/gtest.h>

#include "core/app_error.hpp"

namespace trackweld {
namespace {

// Kind names do not always follow the factory: dialog gives "Shell" and tool_unavailable gives
// "Sidecar". An execution id is set inside its sentence, and other() adds no prefix.
TEST(AppError, KindsAndDisplayTexts) {
  struct Case {
    AppError error;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {AppError::io("No such file or directory"), "Io", "I/O error: No such file or directory"},
      {AppError::json("unexpected end of input"), "Json", "JSON error: unexpected end of input"},
      {AppError::dialog("no window"), "Shell", "Window shell error: no window"},
      {AppError::tool_unavailable("spawn failed"), "Sidecar", "Sidecar unavailable: spawn failed"},
      {AppError::probe("bad file"), "Probe", "Probe failed: bad file"},
      {AppError::preset("name empty"), "Preset", "Preset error: name empty"},
      {AppError::config("could not resolve OS config directory"), "Config",
       "Config error: could not resolve OS config directory"},
      {AppError::execution_not_found("abc"), "ExecutionNotFound", "Execution abc not found"},
      {AppError::other("plan has no operations"), "Other", "plan has no operations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(error_kind_text(c.error.kind()), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    // Compared as text, so "kind" must come before "message". The expected string is joined
    // without escaping, so case messages must not contain quotes or backslashes.
    EXPECT_EQ(c.error.to_json().dump(),
              std::string(R"({"kind":")") + c.kind + R"(","message":")" + c.message + R"("})");
  }
}

TEST(AppError, ConvertsSystemAndJsonFailures) {
  EXPECT_EQ(AppError::io(std::make_error_code(std::errc::permission_denied)).message(), "I/O error: Permission denied");
  try {
    // An object that never closes, so the parser throws.
    auto parsed = nlohmann::json::parse("{");
    (void)parsed;
    FAIL();
  } catch (const nlohmann::json::exception& e) {
    AppError error = AppError::from_json_exception(e);
    EXPECT_EQ(error.kind(), ErrorKind::Json);
    EXPECT_TRUE(error.message().starts_with("JSON error: ")) << error.message();
    // The library starts its own text with a tag such as "[json.exception.parse_error.101]", which
    // must not reach the user.
    EXPECT_EQ(error.message().find("[json.exception"), std::string::npos);
  }
}

}  // namespace
}  // namespace trackweld
