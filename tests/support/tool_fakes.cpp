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

}  // namespace trackweld::testing
