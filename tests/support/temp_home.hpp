#pragma once
// Test helpers shared by the backend suites: an isolated HOME/XDG_CONFIG_HOME, temporary folders,
// small executable scripts, and running the real trackweld executable.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trackweld::testing {

// A fresh temporary folder, removed (with everything in it) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points HOME at a temporary folder and unsets XDG_CONFIG_HOME for the object's life, so the
// application data folder is <home>/.config/trackweld.
class IsolatedHome {
 public:
  IsolatedHome();
  ~IsolatedHome();
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path app_dir() const { return home_.path() / ".config" / "trackweld"; }

 private:
  TempDir home_;
  std::optional<std::string> old_home_, old_xdg_;
};

void write_file(const std::filesystem::path& path, const std::string& contents);
std::string read_file(const std::filesystem::path& path);
// Writes a shell script with mode 0755.
void write_script(const std::filesystem::path& path, const std::string& body);

struct ProgramRun {
  int exit_code = -1;  // -1 when killed by a signal
  std::string stdout_text;
  std::string stderr_text;
};

// Runs the built trackweld executable with the given arguments and extra environment ("NAME=value").
ProgramRun run_trackweld(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});

}  // namespace trackweld::testing
