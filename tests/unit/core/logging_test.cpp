#include <gtest/gtest.h>
#include <unistd.h>

#include "core/logging.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

TEST(LogLevel, ChosenFromTheWholeLowerCasedText) {
  struct Case {
    const char* value;  // nullptr: unset
    LogLevel level;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, LogLevel::Info, "info"},      {"DEBUG", LogLevel::Debug, "debug"},
      {"warning", LogLevel::Info, "warning"}, {"warn", LogLevel::Warn, "warn"},
      {"Error", LogLevel::Error, "error"},    {"TRACE", LogLevel::Trace, "trace"},
      {" debug", LogLevel::Info, " debug"},   {"", LogLevel::Info, ""},
      {"off", LogLevel::Info, "off"},         {"\xff\xfe", LogLevel::Info, "info"},  // not valid UTF-8
      {"ИНФО", LogLevel::Info, "инфо"},      // full Unicode lower-casing, not just ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    auto choice = choose_log_level(c.value);
    EXPECT_EQ(choice.level, c.level);
    EXPECT_EQ(choice.text, c.text);
    EXPECT_EQ(choice.is_set, c.value != nullptr);
  }
}

TEST(LogTimestamps, ProlepticGregorianUtc) {
  EXPECT_EQ(utc_timestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(utc_timestamp(1797292799), "2026-12-14T23:59:59Z");
  EXPECT_EQ(utc_date(1797292800), "2026-12-15");
}

struct CapturedLog {
  testing::TempDir folder;
  int pipe_fds[2];
  std::int64_t now = 1797292799;  // 2026-12-14T23:59:59Z
  std::unique_ptr<Logger> logger;

  explicit CapturedLog(LogLevel level, std::optional<LogLevel> stderr_level = std::nullopt) {
    EXPECT_EQ(::pipe(pipe_fds), 0);
    logger = std::make_unique<Logger>(
        level, [this] { return now; }, [this]() -> Result<std::filesystem::path> { return folder.path(); }, pipe_fds[1],
        stderr_level);
  }
  ~CapturedLog() {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  std::string drain_stderr() {
    ::close(pipe_fds[1]);
    pipe_fds[1] = -1;
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  std::filesystem::path log_file(const std::string& date) {
    return folder.path() / "logs" / ("trackweld-" + date + ".log");
  }
};

TEST(Logger, LineFormatAndMidnightSwitch) {
  CapturedLog log(LogLevel::Info);
  log.logger->write(LogLevel::Info, "trackweld_lib::vlog", "first\nwith a line break");
  log.now += 1;  // 00:00:00 of the next day
  log.logger->write(LogLevel::Warn, "trackweld_lib::ffmpeg::sidecar", "second");

  const std::string first = "[2026-12-14T23:59:59Z] INFO trackweld_lib::vlog \u2014 first\nwith a line break\n";
  const std::string second = "[2026-12-15T00:00:00Z] WARN trackweld_lib::ffmpeg::sidecar \u2014 second\n";
  EXPECT_EQ(testing::read_file(log.log_file("2026-12-14")), first);
  EXPECT_EQ(testing::read_file(log.log_file("2026-12-15")), second);
  EXPECT_EQ(log.drain_stderr(), first + second);
}

TEST(Logger, FilteredRecordsLeaveNoTrace) {
  CapturedLog log(LogLevel::Warn);
  log.logger->write(LogLevel::Info, "trackweld_lib::vlog", "not shown");
  EXPECT_EQ(log.drain_stderr(), "");
  EXPECT_FALSE(std::filesystem::exists(log.folder.path() / "logs"));
}

TEST(Logger, StandardErrorMayShowLessThanTheFile) {
  CapturedLog log(LogLevel::Info, LogLevel::Warn);
  log.logger->write(LogLevel::Info, "trackweld_lib::vlog", "booting");
  log.logger->write(LogLevel::Warn, "trackweld_lib::vlog", "careful");
  log.logger->write(LogLevel::Debug, "trackweld_lib::vlog", "below both");
  const std::string info = "[2026-12-14T23:59:59Z] INFO trackweld_lib::vlog \u2014 booting\n";
  const std::string warn = "[2026-12-14T23:59:59Z] WARN trackweld_lib::vlog \u2014 careful\n";
  EXPECT_EQ(log.drain_stderr(), warn);
  EXPECT_EQ(testing::read_file(log.log_file("2026-12-14")), info + warn);

  // Standard error never shows more than the level allows.
  CapturedLog capped(LogLevel::Warn, LogLevel::Trace);
  capped.logger->write(LogLevel::Info, "trackweld_lib::vlog", "booting");
  EXPECT_EQ(capped.drain_stderr(), "");
}

TEST(Logger, UnwritableFolderStillReachesStandardError) {
  CapturedLog log(LogLevel::Info);
  testing::write_file(log.folder.path() / "logs", "a file where the folder should be");
  log.logger->write(LogLevel::Error, "trackweld_lib::vlog", "still here");
  EXPECT_EQ(log.drain_stderr(), "[2026-12-14T23:59:59Z] ERROR trackweld_lib::vlog \u2014 still here\n");
}

}  // namespace
}  // namespace trackweld
