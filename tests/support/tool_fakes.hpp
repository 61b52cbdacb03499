#pragma once
// Fakes at the edge of the machine for the tool lookup: small shell scripts standing in for ffmpeg and
// ffprobe, a controlled PATH, and a capture of the process-wide log.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/logging.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

// A script that answers "-version" with the given standard output (printed with printf %b, so "\r" and
// "\n" escapes work) and exit code, and appends one line to `calls_file` (when given) on every run.
// Any other invocation runs `otherwise` (shell text; default: exit 0).
void write_fake_tool(const std::filesystem::path& path, const std::string& version_stdout, int exit_code = 0,
                     const std::optional<std::filesystem::path>& calls_file = std::nullopt,
                     const std::string& otherwise = "exit 0");

// Number of lines in the file; 0 when it does not exist.
int count_lines(const std::filesystem::path& path);

// Sets an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace trackweld::testing
