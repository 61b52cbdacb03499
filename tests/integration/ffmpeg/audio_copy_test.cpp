// check_audio_copy and the audio copy rows of the container catalogue (ui/src/state/rules/media/containers.json,
// as compiled into the program) against this machine's ffmpeg:
// every codec the table lets through as a copy is muxed into its container without "-strict", and either the
// mux works or the trial mux reports the refusal, so the planner transcodes it instead.
#include <gtest/gtest.h>

#include <chrono>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "app/application.hpp"
#include "ffmpeg/audio_copy.hpp"
#include "ffmpeg/commands.hpp"
#include "ffmpeg/container_catalogue.hpp"
#include "support/command_harness.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"
#include "support/tool_fakes.hpp"

namespace trackweld::ffmpeg {
namespace {

using namespace trackweld::testing;
using Json = nlohmann::json;

// The catalogue's audio rows as {"containers": {name: {"copy", "transcodeTo", "pcmTranscodeTo"?}}}.
Json copy_table() {
  Json containers = Json::object();
  for (const auto& info : container_catalogue().containers()) {
    if (!info.audio) continue;
    Json row = {{"copy", info.audio->copy}, {"transcodeTo", info.audio->transcode_to}};
    if (info.audio->pcm_transcode_to) row["pcmTranscodeTo"] = *info.audio->pcm_transcode_to;
    containers[info.name] = std::move(row);
  }
  return {{"containers", std::move(containers)}};
}

ResolvedTool system_ffmpeg_tool() {
  auto version = check_program_version(system_ffmpeg);
  if (!version) throw std::runtime_error(version.error().message());
  return ResolvedTool{system_ffmpeg.string(), system_ffmpeg, *version};
}

// The encoder a codec's sample is made with, as a user's file would have been written by ffmpeg; the table names
// codecs as ffprobe does.
std::vector<std::string> encoder_args(const std::string& codec) {
  static const std::map<std::string, std::vector<std::string>> special = {
      {"mp3", {"libmp3lame"}},
      {"opus", {"libopus"}},
      {"vorbis", {"libvorbis"}},
      {"dts", {"dca", "-strict", "-2"}},
      {"truehd", {"truehd", "-strict", "-2"}},
  };
  if (auto found = special.find(codec); found != special.end()) return found->second;
  return {codec};
}

// The test's own samples (not the command's): 0.2 s of a tone in Matroska, or NUT for what Matroska cannot hold.
class TableMux {
 public:
  std::filesystem::path sample(const std::string& codec) {
    if (auto found = samples_.find(codec); found != samples_.end()) return found->second;
    for (const char* format : {"matroska", "nut"}) {
      const auto path = folder_ / (codec + "." + format);
      std::vector<std::string> args = {"-f",  "lavfi", "-i",  "sine=frequency=440:sample_rate=48000:duration=0.2",
                                       "-ac", "2",     "-c:a"};
      for (const auto& part : encoder_args(codec)) args.push_back(part);
      args.insert(args.end(), {"-f", format, path.string()});
      try {
        run_ffmpeg(args);
        return samples_[codec] = path;
      } catch (const std::runtime_error&) {
        // tried in the next container
      }
    }
    throw std::runtime_error("this ffmpeg cannot make a " + codec + " sample");
  }

  // Copies the sample's audio into the container with its muxer, as a real run does (no "-strict"). Containers
  // written by the same muxer (m4v and mp4, mka and mkv, the transport streams) share the answer.
  bool mux(const std::string& codec, const std::string& container) {
    const std::string muxer(*muxer_for_container(container));
    if (auto known = muxed_.find({muxer, codec}); known != muxed_.end()) return known->second;
    const auto output = folder_ / ("out-" + codec + "." + container);
    bool muxed = false;
    try {
      run_ffmpeg({"-i", sample(codec).string(), "-map", "0:a:0", "-c:a", "copy", "-f", muxer, output.string()});
      muxed = std::filesystem::file_size(output) > 0;
    } catch (const std::runtime_error&) {
      muxed = false;
    }
    return muxed_[{muxer, codec}] = muxed;
  }

 private:
  TempDir folder_;
  std::map<std::string, std::filesystem::path> samples_;
  std::map<std::pair<std::string, std::string>, bool> muxed_;
};

// Muxes each copied codec of the given containers, asks the command about the same, and prints the rows.
void check_rows(const std::vector<std::string>& containers) {
  const Json table = copy_table();
  const ResolvedTool ffmpeg = system_ffmpeg_tool();
  TableMux mux;
  std::ostringstream matrix;
  matrix << "audio copy on " << ffmpeg.version << "\n";
  for (const auto& container : containers) {
    SCOPED_TRACE(container);
    ASSERT_TRUE(table["containers"].contains(container));
    const auto codecs = table["containers"][container]["copy"].get<std::vector<std::string>>();
    auto trials = try_audio_copy(ffmpeg, {container, codecs});
    ASSERT_TRUE(trials.has_value()) << trials.error().message();
    ASSERT_EQ(trials->size(), codecs.size());
    matrix << std::left << std::setw(5) << container << ":";
    for (std::size_t i = 0; i < codecs.size(); ++i) {
      const auto& trial = (*trials)[i];
      SCOPED_TRACE(codecs[i]);
      EXPECT_EQ(trial.codec, codecs[i]);
      // Debian's ffmpeg has an encoder for every codec of the table.
      ASSERT_NE(trial.outcome, CopyTrial::Outcome::NoSample) << trial.reason;
      const bool muxed = mux.mux(codecs[i], container);
      const bool refused = trial.outcome == CopyTrial::Outcome::Refused;
      // The promise the planner relies on: a listed codec either copies or is reported refused; and the trial
      // never refuses what a real copy takes (that would transcode for nothing).
      EXPECT_NE(muxed, refused) << "test mux " << (muxed ? "worked" : "failed") << ", trial says " << trial.reason;
      if (refused) {
        EXPECT_FALSE(trial.reason.empty());
      }
      matrix << " " << codecs[i] << "=" << (refused ? "refused (" + trial.reason + ")" : "copied");
    }
    matrix << "\n";
  }
  std::cout << matrix.str() << std::flush;
}

// Split by muxer so each runs within its own time limit.
TEST(AudioCopyTable, Mp4AndM4vRows) { check_rows({"mp4", "m4v"}); }
TEST(AudioCopyTable, MovRow) { check_rows({"mov"}); }
TEST(AudioCopyTable, MatroskaRows) { check_rows({"mkv", "mka"}); }
TEST(AudioCopyTable, WebmAndTransportStreamRows) { check_rows({"webm", "ts", "m2ts", "mts"}); }

TEST(AudioCopyTable, EveryContainerOfTheInterfaceIsInTheTable) {
  const Json table = copy_table();
  std::set<std::string> listed;
  for (const auto& item : table["containers"].items()) listed.insert(item.key());
  std::set<std::string> known(audio_copy_containers().begin(), audio_copy_containers().end());
  EXPECT_EQ(listed, known);
  for (const auto& item : table["containers"].items()) {
    for (const auto& codec : item.value()["copy"]) {
      EXPECT_TRUE(std::find(audio_copy_codecs().begin(), audio_copy_codecs().end(), codec.get<std::string>()) !=
                  audio_copy_codecs().end())
          << item.key() << " lists " << codec << ", which the trial cannot sample";
    }
  }
}

// ffmpeg 5.1 refuses FLAC in MP4 and MOV without "-strict -2": the table lists it, so the trial must say so, with
// the muxer's own words.
TEST(AudioCopyTable, FlacInMp4AndMovIsRefusedByFfmpeg5) {
  const ResolvedTool ffmpeg = system_ffmpeg_tool();
  if (!ffmpeg.version.starts_with("ffmpeg version 5.")) GTEST_SKIP() << "not ffmpeg 5: " << ffmpeg.version;
  const std::map<std::string, std::string> expected = {
      {"mp4", "flac in MP4 support is experimental, add '-strict -2' if you want to use it."},
      {"m4v", "flac in MP4 support is experimental, add '-strict -2' if you want to use it."},
      {"mov", "flac only supported in MP4."},
  };
  for (const auto& [container, reason] : expected) {
    SCOPED_TRACE(container);
    auto trials = try_audio_copy(ffmpeg, {container, {"aac", "flac"}});
    ASSERT_TRUE(trials.has_value()) << trials.error().message();
    const auto reply = audio_copy_reply(*trials);
    EXPECT_EQ(reply["refused"], Json::array({"flac"}));
    EXPECT_EQ(reply["reasons"]["flac"], reason);
  }
}

// What a refused codec becomes must itself go into the container: aac (and flac for PCM in Matroska, opus in
// WebM) encoded by this ffmpeg, no "-strict".
TEST(AudioCopyTable, TranscodeTargetsEncodeIntoTheirContainers) {
  const Json table = copy_table();
  TempDir folder;
  const std::map<std::string, std::string> encoders = {{"aac", "aac"}, {"flac", "flac"}, {"opus", "libopus"}};
  for (const auto& item : table["containers"].items()) {
    for (const char* key : {"transcodeTo", "pcmTranscodeTo"}) {
      if (!item.value().contains(key)) continue;
      const std::string target = item.value()[key];
      SCOPED_TRACE(item.key() + " " + key + " " + target);
      ASSERT_TRUE(encoders.contains(target));
      const auto output = folder / (target + "." + item.key());
      EXPECT_NO_THROW(
          run_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.2", "-c:a", encoders.at(target), "-f",
                      std::string(*muxer_for_container(item.key())), output.string()}));
    }
  }
}

// The command through the table with a fake ffmpeg at the edge: what it runs, what it caches, what it refuses.
class CheckAudioCopyCommand : public ::testing::Test {
 protected:
  CheckAudioCopyCommand() { forget_audio_copy_trials(); }
  ~CheckAudioCopyCommand() override { forget_audio_copy_trials(); }

  // A stand-in ffmpeg that makes a sample of anything and refuses FLAC in the mp4 muxer, logging each run.
  void write_fake_ffmpeg() {
    write_fake_tool(
        fake, "ffmpeg version 5.1-fake\\n", 0, calls,
        "for last; do :; done\n"
        "out=\"${last#file:}\"\n"
        "case \"$*\" in\n"
        "  *input-flac*'-f mp4'*) echo \"[mp4 @ 0x55d0] flac in MP4 support is experimental\" >&2; exit 1;;\n"
        "  *input-truehd*) echo 'hangs up' >&2; exit 1;;\n"
        "  *input-eac3*'-f mp4'*) exit 3;;\n"
        "  *'-c:a alac'*) echo \"Unknown encoder 'alac'\" >&2; exit 1;;\n"
        "esac\n"
        "printf sample > \"$out\"\n");
  }

  DispatchOutcome ask(const Json& args) { return commands.call("check_audio_copy", {{"args", args}}); }

  IsolatedHome home;
  TempDir bin;
  std::filesystem::path fake = bin / "ffmpeg";
  std::filesystem::path calls = bin / "calls.log";
  ScopedEnv path{"PATH", (bin / "none").string()};
  CommandHarness commands{{register_audio_copy_commands}};
  AppState& state = commands.state();
};

TEST_F(CheckAudioCopyCommand, AnswersFromTrialsAndCachesPerToolIdentity) {
  write_fake_ffmpeg();
  state.custom_ffmpeg_path.set(fake.string());
  auto reply = ask({{"container", "mp4"}, {"codecs", Json::array({"aac", "flac", "alac", "truehd", "eac3"})}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply));
  const auto& answer = std::get<nlohmann::ordered_json>(reply);
  EXPECT_EQ(answer["refused"].dump(), R"(["flac","truehd","eac3"])");
  EXPECT_EQ(answer["reasons"]["flac"], "flac in MP4 support is experimental");
  EXPECT_EQ(answer["reasons"]["truehd"], "hangs up");
  EXPECT_EQ(answer["reasons"]["eac3"], "ffmpeg exited with code 3 without a word");
  // No sample, no verdict: the table holds for it.
  EXPECT_EQ(answer["unsampled"].dump(), R"(["alac"])");
  const int after_first = count_lines(calls);
  EXPECT_GT(after_first, 4);

  // Asked again: nothing runs but the version check of the resolve, which is cached too.
  reply = ask({{"container", "mp4"}, {"codecs", Json::array({"flac", "aac"})}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(reply)["refused"].dump(), R"(["flac"])");
  EXPECT_EQ(count_lines(calls), after_first);

  // Another container reuses the samples: one trial mux per codec, no encode. m4v is the mp4 muxer: no run.
  reply = ask({{"container", "mkv"}, {"codecs", Json::array({"aac", "flac"})}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(reply)["refused"].dump(), "[]");
  EXPECT_EQ(count_lines(calls), after_first + 2);
  reply = ask({{"container", "m4v"}, {"codecs", Json::array({"flac"})}});
  EXPECT_EQ(std::get<nlohmann::ordered_json>(reply)["refused"].dump(), R"(["flac"])");
  EXPECT_EQ(count_lines(calls), after_first + 2);

  // The same path with other contents is another ffmpeg: asked afresh (its version check, then its trials).
  write_fake_ffmpeg();
  std::filesystem::last_write_time(fake, std::filesystem::last_write_time(fake) + std::chrono::seconds(5));
  reply = ask({{"container", "mp4"}, {"codecs", Json::array({"flac"})}});
  EXPECT_EQ(std::get<nlohmann::ordered_json>(reply)["refused"].dump(), R"(["flac"])");
  EXPECT_EQ(count_lines(calls), after_first + 2 + 3);
}

TEST_F(CheckAudioCopyCommand, RefusesUnknownNamesBeforeRunningAnything) {
  write_fake_ffmpeg();
  state.custom_ffmpeg_path.set(fake.string());
  struct Case {
    const char* what;
    Json args;
    const char* says;
  };
  const Case cases[] = {
      {"unknown container", {{"container", "avi"}, {"codecs", Json::array({"aac"})}}, "unknown output container 'avi'"},
      {"a muxer name is not a container", {{"container", "matroska"}, {"codecs", Json::array({"aac"})}}, "'matroska'"},
      {"path in the container", {{"container", "../x"}, {"codecs", Json::array({"aac"})}}, "unknown output container"},
      {"unknown codec",
       {{"container", "mkv"}, {"codecs", Json::array({"aac", "flac; rm"})}},
       "unknown audio codec 'flac; rm'"},
      {"an encoder name is not a codec", {{"container", "mkv"}, {"codecs", Json::array({"libopus"})}}, "'libopus'"},
      {"codecs not a list", {{"container", "mkv"}, {"codecs", "aac"}}, "codecs"},
      {"extra key", {{"container", "mkv"}, {"codecs", Json::array()}, {"strict", true}}, "strict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = ask(c.args);
    ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(reply));
    EXPECT_NE(std::get<BridgeRefusal>(reply).text.find(c.says), std::string::npos)
        << std::get<BridgeRefusal>(reply).text;
  }
  EXPECT_EQ(count_lines(calls), 0);

  auto empty = ask({{"container", "webm"}, {"codecs", Json::array()}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(empty));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(empty)["refused"].dump(), "[]");
}

TEST_F(CheckAudioCopyCommand, WithoutFfmpegTheToolIsUnavailable) {
  auto reply = ask({{"container", "mp4"}, {"codecs", Json::array({"flac"})}});
  ASSERT_TRUE(std::holds_alternative<AppError>(reply));
  EXPECT_EQ(std::get<AppError>(reply).kind(), ErrorKind::ToolUnavailable);
}

}  // namespace
}  // namespace trackweld::ffmpeg
