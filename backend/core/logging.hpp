#pragma once
// One line per message on standard error and in a daily file "logs/trackweld-YYYY-MM-DD.log"
// of the application data folder. The level is chosen once at start-up from TRACKWELD_LOG.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace trackweld {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view log_level_name(LogLevel level);  // "ERROR", "WARN", ...

struct LogLevelChoice {
  LogLevel level;
  std::string text;  // the lower-cased variable, or "info" when unset or not valid UTF-8
  bool is_set = false;  // the variable was given (whatever its value)
};

// value: the raw variable, or nullptr when unset.
LogLevelChoice choose_log_level(const char* value);

// "YYYY-MM-DDTHH:MM:SSZ" and "YYYY-MM-DD" for whole seconds since 1970-01-01 UTC.
std::string utc_timestamp(std::int64_t unix_seconds);
std::string utc_date(std::int64_t unix_seconds);

namespace log_targets {
inline constexpr std::string_view vlog = "trackweld_lib::vlog";
inline constexpr std::string_view execution_commands = "trackweld_lib::commands::execution";
inline constexpr std::string_view runner = "trackweld_lib::ffmpeg::runner";
inline constexpr std::string_view sidecar = "trackweld_lib::ffmpeg::sidecar";
inline constexpr std::string_view download = "trackweld_lib::ffmpeg::download";
inline constexpr std::string_view presets = "trackweld_lib::storage::presets";
inline constexpr std::string_view config = "trackweld_lib::storage::config";
}  // namespace log_targets

class Logger {
 public:
  using Clock = std::function<std::int64_t()>;  // whole seconds since 1970-01-01 UTC
  using FolderResolver = std::function<Result<std::filesystem::path>()>;  // the application data folder

  // `stderr_level`: how much of it also goes to standard error (never more than `level`); all of it when absent.
  Logger(LogLevel level, Clock clock, FolderResolver folder, int stderr_fd = 2,
         std::optional<LogLevel> stderr_level = std::nullopt);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  LogLevel level() const { return level_; }
  bool enabled(LogLevel level) const { return static_cast<int>(level) <= static_cast<int>(level_); }
  void write(LogLevel level, std::string_view target, std::string_view message);
  void flush();

 private:
  LogLevel level_;
  LogLevel stderr_level_;
  Clock clock_;
  FolderResolver folder_;
  int stderr_fd_;
  std::mutex name_mutex_;
  std::optional<std::string> file_name_;  // under name_mutex_
  std::mutex handle_mutex_;
  int file_fd_ = -1;  // under handle_mutex_
};

// The process-wide logger. Until install_logger is called, records go nowhere.
void install_logger(LogLevelChoice choice, std::optional<LogLevel> stderr_level = std::nullopt);
bool log_enabled(LogLevel level);
void log_write(LogLevel level, std::string_view target, std::string_view message);

// Replaces the process-wide logger (tests). Returns the previous one.
std::unique_ptr<Logger> swap_global_logger(std::unique_ptr<Logger> logger);

}  // namespace trackweld

// The message expression is evaluated only when the level passes the filter.
#define TW_LOG(level, target, message)                                                   \
  do {                                                                                   \
    if (::trackweld::log_enabled(level)) ::trackweld::log_write(level, target, message); \
  } while (0)
#define TW_ERROR(target, message) TW_LOG(::trackweld::LogLevel::Error, target, message)
#define TW_WARN(target, message) TW_LOG(::trackweld::LogLevel::Warn, target, message)
#define TW_INFO(target, message) TW_LOG(::trackweld::LogLevel::Info, target, message)
#define TW_DEBUG(target, message) TW_LOG(::trackweld::LogLevel::Debug, target, message)
#define TW_TRACE(target, message) TW_LOG(::trackweld::LogLevel::Trace, target, message)
