// The probe records of ISO base media read in process against the ones made of ffprobe's report of the same file,
// field by field, on every MP4, MOV, M4V and M4A of the format corpus and of the media the tests make: where the
// reader answers, it answers as ffprobe; where it cannot be sure, it refuses and ffprobe reads the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "media/mp4_facts.hpp"
#include "media/probe.hpp"
#include "os/process.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"

namespace trackweld::media {
namespace {

namespace fs = std::filesystem;
using namespace trackweld::testing;

nlohmann::json ffprobe_report(const fs::path& file) {
  auto run = os::run_and_capture(system_ffprobe, ffprobe_arguments(file.string()), std::chrono::seconds(120));
  const auto& captured = std::get<os::CapturedRun>(run);
  EXPECT_TRUE(os::exited_cleanly(captured.status)) << captured.stderr_text;
  return nlohmann::json::parse(captured.stdout_text);
}

// A record's JSON form, or its failure's text: what the UI would receive.
template <class Probe>
std::string shown(const Result<Probe>& probe) {
  return probe ? to_json(*probe).dump(2) : probe.error().message();
}

// The corpus of other muxers' files (tests/corpus/make-corpus.sh), made beside the executable if it is not yet.
fs::path corpus_folder() {
  const fs::path folder = fs::path(TRACKWELD_EXECUTABLE).parent_path() / "tests" / "corpus";
  const std::string command = std::string("'") + TRACKWELD_SOURCE_DIR + "/tests/corpus/make-corpus.sh' '" +
                              folder.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return folder;
}

bool iso_media(const fs::path& file) {
  static const std::set<std::string> extensions = {".mp4", ".mov", ".m4v", ".m4a"};
  return extensions.contains(file.extension().string());
}

class ProbeInProcessTest : public ::testing::Test {
 protected:
  TempDir media;
};

TEST_F(ProbeInProcessTest, EveryIsoFileReadsAsFfprobeReadsIt) {
  std::vector<fs::path> files;
  // Served in process: the plain files every run meets (these must not fall back to ffprobe).
  std::set<std::string> must_serve;
  auto video = [&](const std::string& name, const VideoOptions& options, bool served = false) {
    make_video(media / name, options);
    files.push_back(media / name);
    if (served) must_serve.insert(name);
  };
  auto audio = [&](const std::string& name, const AudioOptions& options, bool served = false) {
    make_audio(media / name, options);
    files.push_back(media / name);
    if (served) must_serve.insert(name);
  };
  for (const char* extension : {"mp4", "mov", "m4v"}) {
    const std::string e = extension;
    video("plain." + e, {}, true);
    video("ntsc." + e, {.duration_sec = 2, .frame_rate = "30000/1001"}, true);
    video("silent." + e, {.width = 640, .height = 360, .audio_codec = std::nullopt}, true);
    video("mono22k." + e, {.sample_rate = 22050});
    video("timecode." + e, {.timecode = "01:00:00:00"}, true);
    video("dropframe." + e, {.frame_rate = "30000/1001", .timecode = "01:10:00;02"});
    video("subtitled." + e, {.with_subtitles = true}, true);
    video("chapters." + e, {.chapters = 3});
    video("mpeg4." + e, {.video_codec = "mpeg4"});
    video("cover." + e, {.cover_art = CoverArt::LastStream});
    video("odd size." + e, {.width = 162, .height = 98}, true);
  }
  video("pcm.mov", {.audio_codec = "pcm_s16le"});
  video("pcm24.mov", {.audio_codec = "pcm_s24le"});
  video("mp3.mp4", {.audio_codec = "libmp3lame"});
  audio("tone.m4a", {}, true);
  audio("mono.m4a", {.channels = 1}, true);
  audio("six.m4a", {.channels = 6});
  audio("low.m4a", {.sample_rate = 16000});
  audio("lossless.m4a", {.codec = "alac"});
  audio("cover.m4a", {.with_cover_art = true});
  for (const auto& entry : fs::directory_iterator(corpus_folder())) {
    if (iso_media(entry.path())) files.push_back(entry.path());
  }
  ASSERT_GE(files.size(), 40u);

  std::size_t served = 0;
  std::string refused;  // what ffprobe reads, and why
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string why_not;
    auto facts = read_mp4_probe_facts(file, &why_not);
    if (must_serve.contains(file.filename().string())) {
      EXPECT_TRUE(facts.has_value()) << why_not;
    }
    if (!facts) {
      refused += "\n" + file.filename().string() + ": " + why_not;
      continue;
    }
    ++served;
    const nlohmann::json report = ffprobe_report(file);
    EXPECT_EQ(shown(video_probe_of(*facts)), shown(parse_video_probe(report)));
    EXPECT_EQ(shown(audio_probe_of(*facts)), shown(parse_audio_probe(report)));
  }
  // The corpus's own MP4, M4V and M4A by GStreamer are plain files too.
  EXPECT_GE(served, must_serve.size() + 3) << "of " << files.size() << "; refused:" << refused;
}

}  // namespace
}  // namespace trackweld::media
