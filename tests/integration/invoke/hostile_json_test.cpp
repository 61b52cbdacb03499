// Hostile JSON through the transports that carry more than a command line holds: invoke's standard input and
// serve's request body (the shared refusal table covers the command-line argument and the window). Each is
// refused with the limit it passed, the program lives on, and stored files past the limits do not stop a start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integration/serve/http_client.hpp"
#include "integration/serve/serve_process.hpp"
#include "os/process.hpp"
#include "support/refusal_cases.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using testing::nested_arrays;

// `trackweld invoke COMMAND -` with standard input from the shell command `input` ("cat FILE", "yes").
testing::ProgramRun invoke_from_stdin(const std::string& command, const std::string& input) {
  auto result =
      os::run_and_capture("/bin/sh", {"-c", input + " | exec \"$0\" invoke \"$1\" -", TRACKWELD_EXECUTABLE, command},
                          std::chrono::minutes(2));
  testing::ProgramRun run;
  if (auto* captured = std::get_if<os::CapturedRun>(&result)) {
    if (auto* code = std::get_if<os::ExitedWithCode>(&captured->status)) run.exit_code = code->code;
    run.stdout_text = captured->stdout_text;
    run.stderr_text = captured->stderr_text;
  }
  return run;
}

// A plan whose `key` holds `value` (JSON text): refused while reading, so nothing else of it matters.
std::string plan_arguments_with(const std::string& key, const std::string& value) {
  return R"({"args":{"plan":{"id":"p","schemaVersion":"1.0","operations":[],")" + key + R"(":)" + value + "}}}";
}

struct HostileCase {
  const char* what;
  std::string command;
  std::string arguments;
  std::string refusal;
};

std::vector<HostileCase> hostile_cases() {
  const std::string million_deep = nested_arrays(1'000'000);  // 2 MB
  const std::string too_deep = "the arguments nest deeper than 64 levels";
  return {
      {"plan snapshot a million deep", "execute_plan", plan_arguments_with("settingsSnapshot", million_deep),
       "invalid args for command `execute_plan`: " + too_deep},
      {"plan warnings a million deep", "execute_plan", plan_arguments_with("warnings", million_deep),
       "invalid args for command `execute_plan`: " + too_deep},
      {"plan errors a million deep", "execute_plan", plan_arguments_with("errors", million_deep),
       "invalid args for command `execute_plan`: " + too_deep},
      {"preset settings a million deep", "save_user_preset",
       R"({"args":{"overwrite":true,"preset":)" + testing::preset_with_settings(million_deep) + "}}",
       "invalid args for command `save_user_preset`: " + too_deep},
  };
}

TEST(HostileJson, InvokeStandardInputIsBoundedInDepthAndSize) {
  testing::IsolatedHome home;
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.what);
    testing::write_file(home.home() / "arguments.json", c.arguments);
    auto run = invoke_from_stdin(c.command, "cat \"$HOME/arguments.json\"");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.stderr_text.ends_with(c.refusal + "\n")) << run.stderr_text;
  }
  // An endless stream is read no further than a request may be.
  auto endless = invoke_from_stdin("save_app_config", "yes");
  EXPECT_EQ(endless.exit_code, 2);
  EXPECT_TRUE(endless.stderr_text.ends_with(
      "invalid args for command `save_app_config`: the arguments are larger than 64 MiB\n"))
      << endless.stderr_text;
  // As deep as the limit allows: saved.
  testing::write_file(home.home() / "arguments.json",
                      R"({"args":{"config":{"schemaVersion":"1.0","lastSettings":)" + nested_arrays(61) + "}}}");
  auto saved = invoke_from_stdin("save_app_config", "cat \"$HOME/arguments.json\"");
  EXPECT_EQ(saved.exit_code, 0) << saved.stderr_text;
  EXPECT_EQ(saved.stdout_text, "null\n");
  EXPECT_TRUE(std::filesystem::exists(home.app_dir() / "config.json"));
}

TEST(HostileJson, ServeRefusesEachBodyAndGoesOnServing) {
  testing::IsolatedHome home;
  testing::ServeProcess server;
  ASSERT_TRUE(server.is_serving()) << server.address_line();
  const testing::HeaderList headers = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                       {"X-TrackWeld-Token", server.token()}};
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.what);
    auto reply = testing::exchange(server.port(),
                                   testing::request_text("POST", "/api/invoke/" + c.command, headers, c.arguments));
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.body, c.refusal + "\n");
  }
  auto after =
      testing::exchange(server.port(), testing::request_text("POST", "/api/invoke/get_platform_info", headers));
  EXPECT_EQ(after.status, 200) << after.body;
}

TEST(HostileJson, StoredFilesPastTheLimitsDoNotStopTheNextStart) {
  testing::IsolatedHome home;
  std::filesystem::create_directories(home.app_dir() / "presets");
  testing::write_file(home.app_dir() / "config.json",
                      R"({"schemaVersion":"1.0","lastSettings":)" + nested_arrays(200'000) + "}");
  testing::write_file(home.app_dir() / "presets" / "deep.json", testing::preset_with_settings(nested_arrays(200'000)));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    auto config = testing::run_trackweld({"invoke", "load_app_config"});
    EXPECT_EQ(config.exit_code, 0) << config.stderr_text;
    EXPECT_EQ(config.stdout_text, "{\"schemaVersion\":\"1.0\"}\n");
    auto presets = testing::run_trackweld({"invoke", "load_user_presets"});
    EXPECT_EQ(presets.exit_code, 0) << presets.stderr_text;
    EXPECT_EQ(presets.stdout_text, "[]\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "config.json"));
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "presets" / "deep.json"));
}

}  // namespace
}  // namespace trackweld
