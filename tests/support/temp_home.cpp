#include "support/temp_home.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "os/process.hpp"

namespace trackweld::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trackweld-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may leave read-only folders behind; make them writable so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

namespace {
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}
void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}
}  // namespace

IsolatedHome::IsolatedHome() : old_home_(get_env("HOME")), old_xdg_(get_env("XDG_CONFIG_HOME")) {
  ::setenv("HOME", home_.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

IsolatedHome::~IsolatedHome() {
  restore_env("HOME", old_home_);
  restore_env("XDG_CONFIG_HOME", old_xdg_);
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms(0755));
}

ProgramRun run_trackweld(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  // env(1) applies the extra variables without a shell.
  std::vector<std::string> env_args = extra_env;
  env_args.push_back(TRACKWELD_EXECUTABLE);
  env_args.insert(env_args.end(), args.begin(), args.end());
  auto result = os::run_and_capture("/usr/bin/env", env_args, std::chrono::minutes(5));
  ProgramRun run;
  if (auto* captured = std::get_if<os::CapturedRun>(&result)) {
    if (auto* code = std::get_if<os::ExitedWithCode>(&captured->status)) run.exit_code = code->code;
    run.stdout_text = captured->stdout_text;
    run.stderr_text = captured->stderr_text;
  }
  return run;
}

}  // namespace trackweld::testing
