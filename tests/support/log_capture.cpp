#include "support/log_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace trackweld::testing {

LogCapture::LogCapture(LogLevel level) {
  fd_ = ::open((folder_ / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  previous_ = swap_global_logger(std::make_unique<Logger>(
      level, [] { return std::int64_t{0}; },
      []() -> Result<std::filesystem::path> { return fail(AppError::config("no log folder in tests")); }, fd_));
}

LogCapture::~LogCapture() {
  swap_global_logger(std::move(previous_));
  ::close(fd_);
}

std::string LogCapture::text() const { return read_file(folder_ / "log.txt"); }

}  // namespace trackweld::testing
