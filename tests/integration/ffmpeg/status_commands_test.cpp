// get_ffmpeg_status and pick_custom_ffmpeg_path through the command table, with fake tools on a controlled
// search path and a fake dialog at the edge.
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "ffmpeg/commands.hpp"
#include "ffmpeg/tools.hpp"
#include "support/command_harness.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::ffmpeg {
namespace {

using trackweld::testing::count_lines;
using trackweld::testing::IsolatedHome;
using trackweld::testing::ScopedEnv;
using trackweld::testing::TempDir;
using trackweld::testing::write_fake_tool;

// Answers the open dialog with a prepared choice and remembers what was asked.
class FakeDialogs final : public DialogService {
 public:
  std::optional<std::string> choice;  // none: the user cancels
  std::vector<OpenFileRequest> requests;

  Result<std::vector<std::string>> open_files(const OpenFileRequest& request) override {
    requests.push_back(request);
    if (!choice) return std::vector<std::string>{};
    return std::vector<std::string>{*choice};
  }
  Result<std::optional<std::string>> save_file(const SaveFileRequest&) override {
    return fail(AppError::dialog("unused"));
  }
  Result<std::optional<std::string>> choose_folder(const FolderRequest&) override {
    return fail(AppError::dialog("unused"));
  }
};

class StatusCommandsTest : public ::testing::Test {
 protected:
  StatusCommandsTest() {
    // The search path is where the sidecar lookup ends up (no ffmpeg lies beside the test binary).
    write_fake_tool(search_dir / "ffmpeg", "ffmpeg version on-path\\n", 0, calls);
    write_fake_tool(search_dir / "ffprobe", "ffprobe version on-path\\n");
  }

  DispatchOutcome call(const std::string& name, DialogService& dialogs, const Json& arguments = Json::object()) {
    return commands.call_with(dialogs, name, arguments);
  }
  DispatchOutcome call(const std::string& name, const Json& arguments = Json::object()) {
    return call(name, dialogs, arguments);
  }

  static nlohmann::ordered_json value_of(const DispatchOutcome& outcome) {
    if (auto* error = std::get_if<AppError>(&outcome)) ADD_FAILURE() << error->message();
    if (auto* refusal = std::get_if<BridgeRefusal>(&outcome)) ADD_FAILURE() << refusal->text;
    auto* value = std::get_if<nlohmann::ordered_json>(&outcome);
    return value ? *value : nullptr;
  }

  IsolatedHome home;
  TempDir search_dir;
  TempDir picks;
  ScopedEnv path{"PATH", search_dir.path().string()};
  std::filesystem::path calls = search_dir / "ffmpeg-calls.txt";
  FakeDialogs dialogs;
  testing::CommandHarness commands{{register_status_commands, &dialogs}};
  AppState& state = commands.state();
};

TEST_F(StatusCommandsTest, StatusIsComputedOnceThenServedFromTheCache) {
  const auto expected =
      R"({"available":true,"version":"ffmpeg version on-path","path":")" + (search_dir / "ffmpeg").string() + R"("})";
  EXPECT_EQ(value_of(call("get_ffmpeg_status")).dump(), expected);
  EXPECT_EQ(count_lines(calls), 1);
  EXPECT_EQ(value_of(call("get_ffmpeg_status")).dump(), expected);
  EXPECT_EQ(count_lines(calls), 1) << "the second call must not run anything";

  // A tool removed while the application runs is not noticed by the cached status.
  std::filesystem::remove(search_dir / "ffmpeg");
  EXPECT_EQ(value_of(call("get_ffmpeg_status")).dump(), expected);
}

TEST_F(StatusCommandsTest, StartupTaskStoresTheStatus) {
  run_startup_task(state);
  ASSERT_TRUE(state.cached_ffmpeg_status.get().has_value());
  EXPECT_TRUE(state.cached_ffmpeg_status.get()->available);
  EXPECT_EQ(count_lines(calls), 1);
  call("get_ffmpeg_status");
  EXPECT_EQ(count_lines(calls), 1);
}

TEST_F(StatusCommandsTest, PickAcceptsAnFfmpegAndRefreshesTheStatus) {
  const auto picked = picks / "my ffmpeg";
  write_fake_tool(picked, "ffmpeg version picked\\n");
  dialogs.choice = picked.string();
  state.cached_ffmpeg_status.set(FfmpegStatus{false, std::nullopt, std::nullopt, "stale"});

  EXPECT_EQ(value_of(call("pick_custom_ffmpeg_path")), picked.string());
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const auto& request = dialogs.requests[0];
  EXPECT_EQ(request.title, "Select ffmpeg binary");
  EXPECT_TRUE(request.filters.empty());
  EXPECT_FALSE(request.allow_multiple);
  EXPECT_FALSE(request.start_folder.has_value());

  EXPECT_EQ(state.custom_ffmpeg_path.get(), picked.string());
  EXPECT_EQ(value_of(call("get_ffmpeg_status")).dump(),
            R"({"available":true,"version":"ffmpeg version picked","path":")" + picked.string() + R"("})");
  // ffprobe still comes from its own candidates.
  auto ffprobe = resolve_ffprobe();
  ASSERT_TRUE(ffprobe.has_value());
  EXPECT_EQ(ffprobe->executable, search_dir / "ffprobe");
}

TEST_F(StatusCommandsTest, PickRejectionsLeaveTheStateUnchanged) {
  const auto picked = picks / "candidate";
  struct Case {
    const char* name;
    std::string script;  // empty: the picked file does not exist
    std::string message;
  };
  const Case cases[] = {
      {"prints the version only on standard error", "echo 'ffmpeg version 6' >&2",
       "Sidecar unavailable: Picked binary does not appear to be ffmpeg"},
      {"another program", "echo 'ffprobe version 6'",
       "Sidecar unavailable: Picked binary does not appear to be ffmpeg"},
      {"leading space", "echo ' ffmpeg version 6'", "Sidecar unavailable: Picked binary does not appear to be ffmpeg"},
      {"fails its check", "echo 'ffmpeg version 6'; exit 1",
       "Sidecar unavailable: Picked binary -version exited with code 1"},
      {"killed", "kill -9 $$", "Sidecar unavailable: Picked binary -version was stopped by signal 9 (SIGKILL)"},
      {"missing", "", "Sidecar unavailable: Picked binary could not be started: No such file or directory"},
  };
  const FfmpegStatus cached{true, "ffmpeg version old", "/old/ffmpeg", std::nullopt};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(picked);
    if (!c.script.empty()) trackweld::testing::write_script(picked, c.script);
    state.custom_ffmpeg_path.set("/old/ffmpeg");
    state.cached_ffmpeg_status.set(cached);
    dialogs.choice = picked.string();
    auto outcome = call("pick_custom_ffmpeg_path");
    ASSERT_TRUE(std::holds_alternative<AppError>(outcome));
    EXPECT_EQ(std::get<AppError>(outcome).kind(), ErrorKind::ToolUnavailable);
    EXPECT_EQ(std::get<AppError>(outcome).message(), c.message);
    EXPECT_EQ(state.custom_ffmpeg_path.get(), "/old/ffmpeg");
    EXPECT_EQ(state.cached_ffmpeg_status.get(), cached);
  }
}

// The page names the dialog in its own language; without a usable title the English one stands.
TEST_F(StatusCommandsTest, PickDialogIsTitledByThePage) {
  dialogs.choice = std::nullopt;
  const std::pair<Json, std::string> cases[] = {
      {Json{{"args", {{"title", "Выберите бинарь ffmpeg"}}}}, "Выберите бинарь ffmpeg"},
      {Json{{"args", Json::object()}}, "Select ffmpeg binary"},
      {Json{{"args", {{"title", "  "}}}}, "Select ffmpeg binary"},
      {Json{{"args", {{"title", nullptr}}}}, "Select ffmpeg binary"},
  };
  for (const auto& [arguments, title] : cases) {
    SCOPED_TRACE(arguments.dump());
    dialogs.requests.clear();
    EXPECT_TRUE(value_of(call("pick_custom_ffmpeg_path", arguments)).is_null());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, title);
  }

  dialogs.requests.clear();
  for (const Json& arguments : {Json{{"args", {{"title", 7}}}}, Json{{"args", "Select"}}}) {
    auto outcome = call("pick_custom_ffmpeg_path", arguments);
    ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(outcome)) << arguments.dump();
    EXPECT_TRUE(
        std::get<BridgeRefusal>(outcome).text.starts_with("invalid args `args` for command `pick_custom_ffmpeg_path`"))
        << std::get<BridgeRefusal>(outcome).text;
  }
  EXPECT_TRUE(dialogs.requests.empty()) << "a refused call shows no dialog";
}

TEST_F(StatusCommandsTest, PickCancelledOrWithoutDialogs) {
  dialogs.choice = std::nullopt;
  EXPECT_TRUE(value_of(call("pick_custom_ffmpeg_path")).is_null());
  EXPECT_FALSE(state.custom_ffmpeg_path.get().has_value());
  EXPECT_FALSE(state.cached_ffmpeg_status.get().has_value());

  NoDialogs no_window("no window to show a dialog in");
  auto outcome = call("pick_custom_ffmpeg_path", no_window);
  ASSERT_TRUE(std::holds_alternative<AppError>(outcome));
  EXPECT_EQ(std::get<AppError>(outcome).kind(), ErrorKind::Dialog);
}

}  // namespace
}  // namespace trackweld::ffmpeg
