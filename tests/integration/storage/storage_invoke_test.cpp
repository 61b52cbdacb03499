// The storage and desktop commands as the UI reaches them: through the real executable's invoke
// mode, in an isolated home, with fake desktop helpers first on the search path.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::run_trackweld;

// The exit code of one run with its standard output read as JSON; `value` is nlohmann's discarded
// value when that output was not JSON.
struct Reply {
  int exit_code;
  json value;
};

// Exit codes 0 (result) and 1 (command error) both count as answers, so a test can check either;
// another code fails the test and shows stderr. Parsing with exceptions off keeps bad output from
// throwing here.
Reply invoke(const std::string& command, const json& arguments, const std::vector<std::string>& env = {}) {
  auto run = run_trackweld({"invoke", command, arguments.dump()}, env);
  EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << command << ": " << run.stderr_text;
  return {run.exit_code, json::parse(run.stdout_text, nullptr, false)};
}

// Only the name varies, so a preset read back can be compared whole with a freshly built one.
json preset(const std::string& name) {
  return {{"schemaVersion", "1.0"},
          {"trackweldVersion", "1.5.0"},
          {"name", name},
          {"createdAt", "2026-05-15T00:00:00Z"},
          {"settings", {{"formula", json::array()}}},
          {"tasksTemplate", json::array({{{"enabled", true}}})}};
}

// Each call is a separate run of the program, so what a later call reports must have been kept in
// the isolated home.
TEST(StorageInvoke, PresetAndConfigCommands) {
  testing::IsolatedHome home;
  auto bundled = invoke("load_bundled_presets", json::object());
  ASSERT_EQ(bundled.exit_code, 0);
  ASSERT_EQ(bundled.value.size(), 4u);
  EXPECT_EQ(bundled.value[2]["name"], "normal-workflow");

  auto folder = invoke("get_user_presets_dir", json::object());
  EXPECT_EQ(folder.value, (home.app_dir() / "presets").string());

  // A command with nothing to return answers JSON null, which is how success is told here from an
  // error object.
  EXPECT_EQ(invoke("save_user_preset", {{"args", {{"preset", preset("Night: 2")}, {"overwrite", false}}}}).value,
            nullptr);
  auto again = invoke("save_user_preset", {{"args", {{"preset", preset("Night: 2")}, {"overwrite", false}}}});
  EXPECT_EQ(again.exit_code, 1);
  // The parentheses around the braced value are needed: the preprocessor would otherwise split the
  // macro's arguments at its commas.
  EXPECT_EQ(again.value, (json{{"kind", "Preset"}, {"message", "Preset error: preset 'Night: 2' already exists"}}));
  auto listed = invoke("load_user_presets", json::object());
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0], preset("Night: 2"));
  EXPECT_EQ(invoke("delete_user_preset", {{"args", {{"name", "Night: 2"}}}}).value, nullptr);
  // Deletion is asked for by preset name, while the file name has the colon replaced: "Night: 2"
  // is looked for as "Night_ 2.json".
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "presets" / "Night_ 2.json"));

  EXPECT_EQ(invoke("load_app_config", json::object()).value, (json{{"schemaVersion", "1.0"}}));
  EXPECT_EQ(
      invoke("save_app_config", {{"args", {{"config", {{"schemaVersion", "1.0"}, {"lastTasksCount", 3}}}}}}).value,
      nullptr);
  // The exact text pins two-space indentation, no final newline and the key order. nlohmann::json
  // sorts keys, so the argument carried lastTasksCount first; the order in the file is therefore
  // the program's own.
  EXPECT_EQ(read_file(home.app_dir() / "config.json"), "{\n  \"schemaVersion\": \"1.0\",\n  \"lastTasksCount\": 3\n}");
  EXPECT_EQ(invoke("load_app_config", json::object()).value["lastTasksCount"], 3);

  // A bad preset argument never reaches the command: the bridge refuses it on stderr.
  auto refused = run_trackweld({"invoke", "save_user_preset", R"({"args":{"preset":{"name":"x"},"overwrite":true}})"});
  // Exit code 2 marks a refusal, which `invoke` would report as a failure, hence the direct run.
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.stderr_text.find(
                "invalid args `args` for command `save_user_preset`: missing field `schemaVersion`"),
            std::string::npos);
}

TEST(StorageInvoke, DialogCommandsNeedAWindow) {
  testing::IsolatedHome home;
  // The arguments are well formed, so exit code 1 shows that decoding passed and the command
  // itself gave the error.
  const std::pair<std::string, json> calls[] = {
      {"browse_files", {{"args", {{"kind", "video"}}}}},
      {"select_folder", {{"args", {{"initialDir", "/tmp"}}}}},
      {"export_preset", {{"args", {{"preset", preset("x")}}}}},
      {"import_preset", json::object()},
  };
  for (const auto& [command, arguments] : calls) {
    auto reply = invoke(command, arguments);
    EXPECT_EQ(reply.exit_code, 1) << command;
    EXPECT_EQ(reply.value["kind"], "Shell") << command;
  }
}

TEST(StorageInvoke, PathCommands) {
  testing::IsolatedHome home;
  const auto media = home.home() / "media";
  testing::write_file(media / "a.mov", "");
  testing::write_file(media / ".hidden.mov", "");
  auto expanded = invoke("expand_paths", {{"paths", {media.string(), (media / "missing").string()}}});
  // The folder expands to its visible file; the dot file and the missing path are left out without
  // an error.
  EXPECT_EQ(expanded.value, json::array({(media / "a.mov").string()}));

  auto relative = invoke("write_text_file", {{"args", {{"path", "report.txt"}, {"contents", "x"}}}});
  EXPECT_EQ(relative.value, (json{{"kind", "Other"}, {"message", "write_text_file requires an absolute path"}}));
  // Neither "out" nor "deep" exists yet, so this also checks that parent folders are created.
  const auto report = home.home() / "out" / "deep" / "report.txt";
  EXPECT_EQ(invoke("write_text_file", {{"args", {{"path", report.string()}, {"contents", "done\n"}}}}).value, nullptr);
  EXPECT_EQ(read_file(report), "done\n");

  // The desktop's helpers are replaced by recording fakes found first on the search path.
  const auto bin = home.home() / "bin";
  const auto record = home.home() / "xdg-open.log";
  // The fake appends each argument on a line of its own, so an argument split in two would show as
  // an extra line.
  testing::write_script(bin / "xdg-open", "printf '%s\\n' \"$@\" >> '" + record.string() + "'");
  // With gdbus failing, the file manager request has to end in xdg-open, which is given the folder
  // and not the file.
  testing::write_script(bin / "gdbus", "exit 1");
  const std::vector<std::string> env = {"PATH=" + bin.string() + ":/usr/bin:/bin"};
  // The helper may write after the command has answered, so the log is polled for up to 500 x 20
  // ms = 10 s. On a timeout the text so far is returned and the comparison fails with it.
  auto wait_for_lines = [&](std::size_t lines) {
    for (int i = 0; i < 500; ++i) {
      auto text = read_file(record);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(record);
  };

  EXPECT_EQ(invoke("open_external_url", {{"url", "file:///etc/passwd"}}, env).value["kind"], "Other");
  EXPECT_EQ(invoke("open_external_url", {{"url", "https://example.com/?a=1;b=$(id)"}}, env).value, nullptr);
  // One exact line proves two things: the refused file URL never reached the helper, and ";" and
  // "$(id)" passed through without a shell acting on them.
  EXPECT_EQ(wait_for_lines(1), "https://example.com/?a=1;b=$(id)\n");
  EXPECT_EQ(invoke("open_in_file_manager", {{"args", {{"path", (media / "a.mov").string()}}}}, env).value, nullptr);
  EXPECT_EQ(wait_for_lines(2), "https://example.com/?a=1;b=$(id)\n" + media.string() + "\n");
}

}  // namespace
}  // namespace trackweld
