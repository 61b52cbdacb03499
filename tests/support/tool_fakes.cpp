#include "support/tool_fakes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace trackweld::testing {

void write_fake_tool(const std::filesystem::path& path, const std::string& version_stdout, int exit_code,
                     const std::optional<std::filesystem::path>& calls_file, const std::string& otherwise) {
  std::string body;
  if (calls_file) body += "echo \"$*\" >> '" + calls_file->string() + "'\n";
  body += "if [ \"$1\" = \"-version\" ]; then\n";
  if (!version_stdout.empty()) body += "  printf '%b' '" + version_stdout + "'\n";
  body += "  exit " + std::to_string(exit_code) + "\nfi\n" + otherwise;
  write_script(path, body);
}

int count_lines(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return 0;
  int lines = 0;
  for (char c : read_file(path)) lines += c == '\n';
  return lines;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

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
