#include <gtest/gtest.h>

#include <sched.h>

#include <nlohmann/json.hpp>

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
  EXPECT_NE(help.find("--print-contract"), std::string::npos);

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
  auto run = run_trackweld({"invoke", "get_platform_info"}, {"TRACKWELD_LOG=DEBUG"});
  EXPECT_NE(run.stderr_text.find("INFO trackweld_lib::vlog \u2014 trackweld backend booting (log level: debug)\n"),
            std::string::npos)
      << run.stderr_text;
  ASSERT_TRUE(std::filesystem::exists(home.app_dir() / "logs"));
  EXPECT_FALSE(std::filesystem::is_empty(home.app_dir() / "logs"));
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
