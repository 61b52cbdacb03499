// A user who picked an ffmpeg gets the ffprobe beside it, for the probes and for the check of every output, even
// when another ffprobe comes first on the search path. The picked pair are wrappers of the system tools that
// note each run; the ffprobe on the search path answers "-version" and fails everything else.
#include <gtest/gtest.h>

#include "media/probe.hpp"
#include "support/dispatch_wait.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using namespace trackweld::testing;

class FfprobeBesideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_script(picked / "ffmpeg", "exec /usr/bin/ffmpeg \"$@\"");
    write_script(picked / "ffprobe", "echo \"$*\" >> '" + beside_calls.string() + "'\nexec /usr/bin/ffprobe \"$@\"");
    write_fake_tool(on_path / "ffprobe", "ffprobe version on the search path\\n", 0, std::nullopt,
                    "echo \"$*\" >> '" + path_calls.string() + "'\necho 'not this one' >&2\nexit 1");
    make_video(media / "video.mkv", VideoOptions{.duration_sec = 1.0});
    make_audio(media / "audio.m4a", AudioOptions{.duration_sec = 1.0});
  }

  IsolatedHome home;
  TempDir picked;
  TempDir on_path;
  TempDir media;
  fs::path beside_calls = on_path / "beside-calls.txt";
  fs::path path_calls = on_path / "path-calls.txt";
  ScopedEnv path{"PATH", on_path.path().string() + ":/usr/bin:/bin"};
};

TEST_F(FfprobeBesideTest, ProbesAndTheOutputCheckUseTheFfprobeBesideThePickedFfmpeg) {
  ExecutionHarness harness(picked / "ffmpeg");
  auto& dispatcher = harness.app.dispatcher();
  const std::string video = (media / "video.mkv").string();
  const std::string audio = (media / "audio.m4a").string();

  auto video_probe = run_request(dispatcher, "probe_video", {{"args", {{"path", video}}}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(video_probe)) << std::get<AppError>(video_probe).message();
  auto audio_probe = run_request(dispatcher, "probe_audio", {{"args", {{"path", audio}}}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(audio_probe));
  EXPECT_NE(read_file(beside_calls).find("file:" + video), std::string::npos) << read_file(beside_calls);

  // The output is Matroska, which the output check reads with ffprobe.
  OperationSetup setup;
  setup.video_path = video;
  setup.audio_path = audio;
  setup.output_path = (media / "out" / "result.mkv").string();
  auto operation = operation_json(setup);
  operation["source"]["video"]["probe"] = nlohmann::json::parse(std::get<nlohmann::ordered_json>(video_probe).dump());
  operation["source"]["audio"]["probe"] = nlohmann::json::parse(std::get<nlohmann::ordered_json>(audio_probe).dump());
  auto plan = plan_json("plan-beside", {});
  plan["operations"] = nlohmann::json::array({operation});
  plan["totals"]["operations"] = 1;
  auto started = harness.execute(plan);
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(started))
      << (std::holds_alternative<AppError>(started) ? std::get<AppError>(started).message()
                                                    : std::get<BridgeRefusal>(started).text);
  auto summary = harness.wait_for_completion("plan-beside");
  EXPECT_EQ(summary["success"], 1) << summary.dump();
  for (const auto& event : harness.events_of("plan-beside")) {
    if (event.name != "trackweld://operation-completed") continue;
    EXPECT_EQ(event.payload["status"], "success") << event.payload.dump();
    EXPECT_EQ(event.payload["check"]["status"], "passed") << event.payload.dump();
  }
  EXPECT_NE(read_file(beside_calls).find("file:" + (media / "out").string() + "/"), std::string::npos)
      << read_file(beside_calls);
  EXPECT_FALSE(fs::exists(path_calls)) << "the ffprobe on the search path ran: " << read_file(path_calls);
}

}  // namespace
}  // namespace trackweld
