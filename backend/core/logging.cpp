#include "core/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/app_paths.hpp"
#include "core/utf8.hpp"

namespace trackweld {

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

namespace {

// Level names are ASCII; the boot line echoes whatever was given, so the common alphabets (Latin-1, Greek,
// Cyrillic) are lower-cased too and a mistyped value reads as typed. Anything else is left as it is.
char32_t lower_case(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F)) {
    return c + 32;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

LogLevelChoice choose_log_level(const char* value) {
  std::string text = "info";
  if (value && utf8::is_valid(value)) {
    const std::string_view given(value);
    text.clear();
    for (std::size_t pos = 0, length = 0; pos < given.size(); pos += length) {
      append_utf8(text, lower_case(utf8::decode_at(given, pos, length)));
    }
  }
  LogLevel level = LogLevel::Info;
  const bool is_set = value != nullptr;
  if (text == "error") level = LogLevel::Error;
  else if (text == "warn") level = LogLevel::Warn;
  else if (text == "info") level = LogLevel::Info;
  else if (text == "debug") level = LogLevel::Debug;
  else if (text == "trace") level = LogLevel::Trace;
  return {level, text, is_set};
}

namespace {
struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string two(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}
std::string four(std::int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(v));
  return buf;
}
}  // namespace

std::string utc_date(std::int64_t unix_seconds) {
  const CivilDate date = civil_from_days(floor_div(unix_seconds, 86400));
  return four(date.year) + "-" + two(date.month) + "-" + two(date.day);
}

std::string utc_timestamp(std::int64_t unix_seconds) {
  const std::int64_t days = floor_div(unix_seconds, 86400);
  const auto secs = static_cast<unsigned>(unix_seconds - days * 86400);
  return utc_date(unix_seconds) + "T" + two(secs / 3600) + ":" + two(secs / 60 % 60) + ":" + two(secs % 60) + "Z";
}

Logger::Logger(LogLevel level, Clock clock, FolderResolver folder, int stderr_fd, std::optional<LogLevel> stderr_level)
    : level_(level),
      stderr_level_(std::min(level, stderr_level.value_or(level))),
      clock_(std::move(clock)),
      folder_(std::move(folder)),
      stderr_fd_(stderr_fd) {}

Logger::~Logger() {
  if (file_fd_ >= 0) ::close(file_fd_);
}

namespace {
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

void Logger::write(LogLevel level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::string line;
  line.reserve(48 + target.size() + message.size());
  line += "[";
  line += utc_timestamp(clock_());
  line += "] ";
  line += log_level_name(level);
  line += " ";
  line += target;
  line += " \u2014 ";
  line += message;
  line += "\n";
  // One write call per line: the kernel keeps lines from different threads apart on a pipe or tty.
  if (static_cast<int>(level) <= static_cast<int>(stderr_level_)) write_all(stderr_fd_, line);

  const std::string file_name = "trackweld-" + utc_date(clock_()) + ".log";
  {
    std::lock_guard name_lock(name_mutex_);
    if (file_name_ != file_name) {
      auto folder = folder_();
      if (!folder) return;
      auto logs = ensure_dir(*folder / "logs");
      if (!logs) return;
      int fd = ::open((*logs / file_name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) return;
      {
        std::lock_guard handle_lock(handle_mutex_);
        if (file_fd_ >= 0) ::close(file_fd_);
        file_fd_ = fd;
      }
      file_name_ = file_name;
    }
  }
  std::lock_guard handle_lock(handle_mutex_);
  if (file_fd_ >= 0) write_all(file_fd_, line);
}

void Logger::flush() { std::lock_guard handle_lock(handle_mutex_); }

namespace {
std::unique_ptr<Logger>& global_slot() {
  static std::unique_ptr<Logger> slot;
  return slot;
}
std::atomic<Logger*> global_pointer{nullptr};
}  // namespace

void install_logger(LogLevelChoice choice, std::optional<LogLevel> stderr_level) {
  swap_global_logger(std::make_unique<Logger>(
      choice.level,
      [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
      },
      [] { return app_config_dir(); }, 2, stderr_level));
}

std::unique_ptr<Logger> swap_global_logger(std::unique_ptr<Logger> logger) {
  auto previous = std::move(global_slot());
  global_slot() = std::move(logger);
  global_pointer.store(global_slot().get());
  return previous;
}

bool log_enabled(LogLevel level) {
  Logger* logger = global_pointer.load();
  return logger && logger->enabled(level);
}

void log_write(LogLevel level, std::string_view target, std::string_view message) {
  if (Logger* logger = global_pointer.load()) logger->write(level, target, message);
}

}  // namespace trackweld
