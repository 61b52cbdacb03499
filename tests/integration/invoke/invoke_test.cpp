#include <gtest/gtest.h>

#include <sched.h>

#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "support/command_harness.hpp"
#include "support/refusal_cases.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using testing::run_trackweld;

TEST(Invoke, VersionHelpAndPlatformInfo) {
  testing::IsolatedHome home;
  EXPECT_EQ(run_trackweld({"--version"}).stdout_text, "trackweld " TRACKWELD_VERSION "\n");
  const std::string help = run_trackweld({"--help"}).stdout_text;
  EXPECT_NE(help.find("invoke COMMAND"), std::string::npos);
  for (const char* option : {"--automation", "--host ADDR", "--port N", "--events", "--print-contract", "-V, --version",
                             "-h, --help", "ARGS_JSON", "TRACKWELD_LOG"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Every command of the table, each with the argument object it takes.
  testing::CommandHarness commands;
  const CommandTable& table = commands.table();
  ASSERT_FALSE(table.names().empty());
  for (const auto& name : table.names()) {
    const std::string synopsis = argument_synopsis(table.find(name)->arguments);
    const auto at = help.find("\n  " + name + " ");
    ASSERT_NE(at, std::string::npos) << name;
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(" " + synopsis), std::string::npos) << line;
  }

  auto run = run_trackweld({"invoke", "get_platform_info"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  auto info = nlohmann::ordered_json::parse(run.stdout_text);
  std::vector<std::string> keys;
  for (auto& [key, value] : info.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "arch", "version", "cores"}));
  // The cores it may run on, which it inherits from this process (narrowed by `taskset`, CPU sets).
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(info["cores"].get<int>(), CPU_COUNT(&mask));
  EXPECT_EQ(info["os"], "linux");
  const std::string shell_version = info["version"].get<std::string>();
  EXPECT_EQ(std::count(shell_version.begin(), shell_version.end(), '.'), 2) << shell_version;
}

TEST(Invoke, BootLineAndLogFile) {
  testing::IsolatedHome home;
  const std::string boot_line = "INFO trackweld_lib::vlog \u2014 trackweld backend booting (log level: ";
  auto run = run_trackweld({"invoke", "get_platform_info"}, {"TRACKWELD_LOG=DEBUG"});
  EXPECT_NE(run.stderr_text.find(boot_line + "debug)\n"), std::string::npos) << run.stderr_text;
  ASSERT_TRUE(std::filesystem::exists(home.app_dir() / "logs"));
  EXPECT_FALSE(std::filesystem::is_empty(home.app_dir() / "logs"));
}

// A script's stderr keeps warnings and errors; without TRACKWELD_LOG the boot line goes to the file only.
TEST(Invoke, StandardErrorStaysQuietUnlessTheLogLevelIsSet) {
  testing::IsolatedHome home;
  const std::string boot_line = "trackweld backend booting (log level: info)";
  auto quiet = run_trackweld({"invoke", "get_platform_info"});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.stderr_text;
  EXPECT_EQ(quiet.stderr_text, "");
  std::string file_log;
  for (const auto& entry : std::filesystem::directory_iterator(home.app_dir() / "logs")) {
    file_log += testing::read_file(entry.path());
  }
  EXPECT_NE(file_log.find(boot_line), std::string::npos) << file_log;

  auto asked = run_trackweld({"invoke", "get_platform_info"}, {"TRACKWELD_LOG=info"});
  EXPECT_NE(asked.stderr_text.find(boot_line), std::string::npos) << asked.stderr_text;
  // A warning still reaches stderr: a preset file that does not parse is skipped with one.
  std::filesystem::create_directories(home.app_dir() / "presets");
  testing::write_file(home.app_dir() / "presets" / "broken.json", "{not json");
  auto warned = run_trackweld({"invoke", "load_user_presets"});
  EXPECT_NE(warned.stderr_text.find(" WARN "), std::string::npos) << warned.stderr_text;
  EXPECT_EQ(warned.stderr_text.find(" INFO "), std::string::npos) << warned.stderr_text;
}

TEST(Invoke, RefusalsGoToStandardErrorWithExitTwo) {
  testing::IsolatedHome home;
  for (const auto& c : testing::refusal_cases()) {
    SCOPED_TRACE(c.what);
    auto run = run_trackweld({"invoke", c.command, c.arguments});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.stdout_text, "");
    EXPECT_TRUE(run.stderr_text.ends_with(c.refusal + "\n")) << run.stderr_text;
  }
}

}  // namespace
}  // namespace trackweld
