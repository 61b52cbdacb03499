/*
 * Checks the small rules a download rests on: how system errors and HTTP statuses become kinds and
 * texts, how an error is written as JSON, and how the archive's address, digest and size are read.
 * The first three are plain functions compared with fixed results. The archive tests work through
 * process-wide environment variables, so they share a fixture that clears these after each test.
 * In the override test the variables build on one another, and their order matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "download/download.hpp"
#include "download/download_steps.hpp"

namespace trackweld::download {
namespace {

TEST(DownloadRules, FileErrorsAreNamedBySystemErrorNumber) {
  struct Case {
    int number;
    DownloadErrorKind kind;
  };
  const Case cases[] = {
      {EACCES, DownloadErrorKind::PermissionDenied},
      {EPERM, DownloadErrorKind::PermissionDenied},
      {EROFS, DownloadErrorKind::PermissionDenied},
      {ENOSPC, DownloadErrorKind::DiskFull},
      {ENOENT, DownloadErrorKind::Other},
      {EIO, DownloadErrorKind::Other},
  };
  for (const auto& c : cases) {
    // Several numbers may share a kind, while the message stays the system's own text for that
    // number.
    DownloadError error = file_error_from_errno(c.number);
    EXPECT_EQ(error.kind, c.kind) << c.number;
    EXPECT_EQ(error.message, std::strerror(c.number));
  }
}

TEST(DownloadRules, StatusTextsCarryTheStandardReasonPhrase) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  // 599 has no registered phrase, so the text says so instead of leaving the number alone.
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

TEST(DownloadRules, ErrorTextIsCompactJsonWithKindFirst) {
  // The outer parentheses are needed: the macro would otherwise split the braced initializer at
  // its comma.
  EXPECT_EQ((DownloadError{DownloadErrorKind::ServerUnavailable, "HTTP 503 Service Unavailable"}.to_json_text()),
            R"({"kind":"serverUnavailable","message":"HTTP 503 Service Unavailable"})");
  // Quote and newline are escaped, so the text stays on one line, and the invalid byte 0xff
  // becomes U+FFFD.
  EXPECT_EQ((DownloadError{DownloadErrorKind::Other, "a \"quoted\"\nline \xff"}.to_json_text()),
            "{\"kind\":\"other\",\"message\":\"a \\\"quoted\\\"\\nline \xEF\xBF\xBD\"}");
}

class PinEnvironment : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so an override cannot leak into a later test of the same
  // process.
  void TearDown() override {
    for (const char* name :
         {"TRACKWELD_FFMPEG_ARCHIVE_URL", "TRACKWELD_FFMPEG_ARCHIVE_SHA256", "TRACKWELD_FFMPEG_ARCHIVE_SIZE"}) {
      ::unsetenv(name);
    }
  }
};

TEST_F(PinEnvironment, TheBuildPinsTheLinuxArchive) {
  if (std::string(TRACKWELD_TARGET_TRIPLE) != "x86_64-unknown-linux-gnu") {
    GTEST_SKIP() << "only the x86_64 Linux archive is published";
  }
  auto pin = archive_pin_from_environment();
  ASSERT_TRUE(pin.has_value()) << pin.error().message;
  EXPECT_TRUE(pin->url.starts_with("https://"));
  EXPECT_TRUE(pin->url.ends_with("/trackweld-sidecars-linux-x86_64-v8.1.zip")) << pin->url;
  EXPECT_EQ(pin->sha256.size(), 64u);
  EXPECT_GT(pin->size_bytes, 0u);
}

TEST_F(PinEnvironment, OverridesApplyAndBadValuesAreRefused) {
  ::setenv("TRACKWELD_FFMPEG_ARCHIVE_URL", "https://mirror.test/a.zip", 1);
  ::setenv("TRACKWELD_FFMPEG_ARCHIVE_SHA256", std::string(64, 'A').c_str(), 1);
  ::setenv("TRACKWELD_FFMPEG_ARCHIVE_SIZE", "1234", 1);
  auto pin = archive_pin_from_environment();
  ASSERT_TRUE(pin.has_value()) << pin.error().message;
  EXPECT_EQ(pin->url, "https://mirror.test/a.zip");
  EXPECT_EQ(pin->sha256, std::string(64, 'a')) << "a digest is compared in lowercase";
  EXPECT_EQ(pin->size_bytes, 1234u);

  // The first digest is too short; the second has the right length of 64 but starts with a letter
  // that is not hexadecimal.
  for (const char* digest : {"abc",
                             "g"
                             "123456789012345678901234567890123456789012345678901234567890123"}) {
    ::setenv("TRACKWELD_FFMPEG_ARCHIVE_SHA256", digest, 1);
    // Address and size are still the accepted ones from above, so only the digest can cause the
    // refusal.
    EXPECT_FALSE(archive_pin_from_environment().has_value()) << digest;
  }
  ::setenv("TRACKWELD_FFMPEG_ARCHIVE_SHA256", std::string(64, '0').c_str(), 1);
  // The digest was made well formed again just before, which leaves the size as the cause. The
  // cases are zero, a sign, trailing letters and a number too large for 64 bits.
  for (const char* size : {"0", "-5", "12kb", "99999999999999999999999"}) {
    ::setenv("TRACKWELD_FFMPEG_ARCHIVE_SIZE", size, 1);
    EXPECT_FALSE(archive_pin_from_environment().has_value()) << size;
  }
}

}  // namespace
}  // namespace trackweld::download
