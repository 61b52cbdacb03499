// Numbers written for ffmpeg and read from ffmpeg/ffprobe must not follow the user's locale: the window
// runs with GTK's locale, and a comma for a decimal point ("7,500") makes ffmpeg refuse the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale>
#include <string>

#include "core/strict_json.hpp"
#include "execution/ffmpeg_args.hpp"
#include "execution/progress.hpp"
#include "media/probe.hpp"
#include "support/plan_fixture.hpp"

namespace trackweld {
namespace {

// Switches both the C and the C++ global locale for the test's life; false when it is not installed.
class UserLocale {
 public:
  bool use(const char* name) {
    if (!std::setlocale(LC_ALL, name)) return false;
    try {
      std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
      std::setlocale(LC_ALL, "C");
      return false;
    }
    return true;
  }
  ~UserLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
};

// The plan arrives as JSON text, decoded the way the command table decodes it.
std::vector<std::string> args_for(const testing::OperationSetup& setup) {
  auto parsed = parse_strict_json(testing::operation_json(setup).dump());
  EXPECT_TRUE(parsed.has_value());
  return execution::build_ffmpeg_args(execution::decode_operation(*parsed));
}

bool contains(const std::vector<std::string>& args, const std::string& wanted) {
  return std::find(args.begin(), args.end(), wanted) != args.end();
}

TEST(NumbersIgnoreLocale, FfmpegArgumentsAndParsedOutputUseAPoint) {
  int checked = 0;
  for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(name);
    UserLocale locale;
    if (!locale.use(name)) continue;
    ++checked;
    // The locale really writes a comma, so the checks below would catch printf-style formatting.
    char probe_text[16];
    std::snprintf(probe_text, sizeof probe_text, "%.1f", 7.5);
    ASSERT_STREQ(probe_text, "7,5");

    testing::OperationSetup shortest;
    shortest.duration_mode = "shortest";
    shortest.video_duration_sec = 9.25;
    shortest.effective_duration_sec = 7.5;
    auto cut = args_for(shortest);
    EXPECT_TRUE(contains(cut, "7.500")) << ::testing::PrintToString(cut);

    testing::OperationSetup freeze;
    freeze.duration_mode = "longest";
    freeze.video_duration_sec = 2.5;
    freeze.effective_duration_sec = 10.0;
    freeze.video_action = {
        {"type", "re_encode"}, {"codec", "libx264"}, {"preset", "ultrafast"}, {"crf", 18}, {"reason", "freeze_frame"}};
    auto padded = args_for(freeze);
    EXPECT_TRUE(contains(padded, "[0:v]tpad=stop_mode=clone:stop_duration=7.500[outv]"))
        << ::testing::PrintToString(padded);

    execution::ProgressParser progress(3.0);
    progress.feed("out_time_us=1500000");
    progress.feed("speed=1.5x");
    auto sample = progress.feed("progress=continue");
    ASSERT_TRUE(sample.has_value());
    EXPECT_DOUBLE_EQ(sample->current_time_sec, 1.5);
    EXPECT_DOUBLE_EQ(sample->percent, 0.5);
    EXPECT_EQ(sample->speed, 1.5);

    // ffprobe's report as text: durations are texts, the frame rate a ratio, the JSON numbers plain.
    auto report = parse_strict_json(
        R"({"streams":[{"codec_type":"video","codec_name":"h264","avg_frame_rate":"30000/1001","width":640,)"
        R"("height":360,"duration":"1.5"}],"format":{"duration":"1.5","probe_score":1.5}})");
    ASSERT_TRUE(report.has_value());
    EXPECT_DOUBLE_EQ(report->at("format").at("probe_score").get<double>(), 1.5);
    auto video = media::parse_video_probe(*report);
    ASSERT_TRUE(video.has_value()) << video.error().message();
    EXPECT_DOUBLE_EQ(video->duration_sec, 1.5);
    EXPECT_NEAR(video->fps, 29.97, 0.001);
  }
  if (checked == 0) GTEST_SKIP() << "neither ru_RU.UTF-8 nor de_DE.UTF-8 is installed (scripts/install-deps.sh)";
}

}  // namespace
}  // namespace trackweld
