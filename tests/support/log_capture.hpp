#pragma once
// The process's logger, replaced for a test's span by one whose "standard error" is a file to read back.
#include <memory>
#include <string>

#include "core/logging.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

// Installs a logger at `level` with the clock fixed at 1970-01-01T00:00:00Z and no log folder, for the
// object's life; text() is everything it wrote so far.
class LogCapture {
 public:
  explicit LogCapture(LogLevel level = LogLevel::Info);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const;

 private:
  TempDir folder_;
  int fd_ = -1;
  std::unique_ptr<Logger> previous_;
};

}  // namespace trackweld::testing
