// Deliveries with several language-tagged audio tracks, written by the real ffmpeg with the operation's own
// argument list from media made here. Every offset is measured in the decoded output, not assumed: each track is
// silence with a tone burst one second in, and the burst is found again on the output's picture timeline.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <regex>

#include "execution/ffmpeg_args.hpp"
#include "execution/output_check.hpp"
#include "media/probe.hpp"
#include "os/process.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using execution::CheckOutcome;
using execution::CheckProblem;

constexpr std::chrono::seconds kPatience{120};
constexpr double kBurstAt = 1.0;  // the tone burst's start in every track's own file
// Where the decoded burst may land: AAC and Opus encoders prime a few milliseconds, which a transport stream and
// Matroska carry as a shift of every stream.
constexpr double kOnsetSlack = 0.01;

os::CapturedRun run_tool(const fs::path& program, const std::vector<std::string>& args) {
  auto run = os::run_and_capture(program, args, kPatience);
  if (auto* ec = std::get_if<std::error_code>(&run)) throw std::runtime_error("cannot start: " + ec->message());
  auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) throw std::runtime_error(program.string() + ": " + captured.stderr_text);
  return captured;
}

std::string nth_stream_start(const Json& report, const std::string& type) {
  for (const auto& stream : report["streams"]) {
    if (stream.value("codec_type", "") == type) return stream.value("start_time", "0");
  }
  return "0";
}

double number_of(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw std::runtime_error("not a number: " + text);
  return value;
}

// The picture's first timestamp and the N-th audio stream's, and where that stream's burst begins, all on the
// file's own timeline (no shift to zero: a transport stream starts at 1.4 s).
struct Placement {
  double picture_start = 0;
  double audio_start = 0;
  double onset = 0;

  double onset_on_picture() const { return onset - picture_start; }
};

Placement placement(const fs::path& file, int audio_index) {
  Placement found;
  const Json report = testing::probe_report(file);
  int audio_seen = 0;
  bool picture_seen = false;
  for (const auto& stream : report["streams"]) {
    const std::string type = stream.value("codec_type", "");
    if (type == "video" && !picture_seen) {
      picture_seen = true;
      found.picture_start = number_of(stream.value("start_time", "0"));
    } else if (type == "audio" && audio_seen++ == audio_index) {
      found.audio_start = number_of(stream.value("start_time", "0"));
    }
  }
  // The first silence ends where the burst begins; the picture goes along so both keep their own timestamps.
  const auto decoded =
      run_tool(testing::system_ffmpeg, {"-nostdin", "-nostats", "-hide_banner", "-copyts", "-i", file.string(), "-map",
                                        "0:v:0", "-map", "0:a:" + std::to_string(audio_index), "-c:v", "copy", "-af",
                                        "silencedetect=n=-30dB:d=0.3", "-f", "null", "-"});
  std::smatch match;
  static const std::regex end_of_silence(R"(silence_end: (-?[0-9.]+))");
  if (!std::regex_search(decoded.stderr_text, match, end_of_silence)) {
    throw std::runtime_error("no burst found in " + file.string() + ": " + decoded.stderr_text);
  }
  found.onset = number_of(match[1].str());
  return found;
}

// How far a source's picture starts after its timeline's zero, where ffmpeg puts a new track's zero: an encoder's
// priming moved this Matroska or WebM source's picture a few milliseconds in, and its own audio with it.
double picture_lead(const fs::path& source) {
  const Json report = testing::probe_report(source);
  const double zero = number_of(report["format"].value("start_time", "0"));
  return number_of(nth_stream_start(report, "video")) - zero;
}

// The edit list ffmpeg's own reader finds on the N-th track: the first edit's media time (-1: an empty edit, a
// later start; above 0: the beginning of the media left out).
std::optional<long long> first_edit_media_time(const fs::path& file, int track) {
  const auto probed = run_tool(testing::system_ffprobe, {"-v", "debug", file.string()});
  std::smatch match;
  const std::regex edit("Processing st: " + std::to_string(track) + ", edit list 0 - media time: (-?[0-9]+)");
  if (!std::regex_search(probed.stderr_text, match, edit)) return std::nullopt;
  return std::stoll(match[1].str());
}

const Json* nth_stream(const Json& report, const std::string& type, int n) {
  for (const auto& stream : report["streams"]) {
    if (stream.value("codec_type", "") == type && n-- == 0) return &stream;
  }
  return nullptr;
}

std::string tag_of(const Json& stream, const char* key) {
  if (!stream.contains("tags")) return {};
  return stream["tags"].value(key, "");
}

class AudioTracks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const std::string burst = "aevalsrc='if(between(t," + std::to_string(kBurstAt) + "," +
                              std::to_string(kBurstAt + 0.2) + "),sin(2*PI*440*t),0)':s=48000:c=stereo:d=3";
    for (const char* name : {"burst.m4a", "burst.wav", "burst.opus"}) {
      const std::string codec = std::string(name).ends_with(".m4a")    ? "aac"
                                : std::string(name).ends_with(".opus") ? "libopus"
                                                                       : "pcm_s16le";
      testing::run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", burst, "-c:a", codec, media(name).string()});
    }
    // The sources, 4 s, each with its own audio: French, named "Version originale".
    const std::vector<std::string> picture = {"-v", "error",
                                              "-f", "lavfi",
                                              "-i", "testsrc=size=160x120:rate=25:duration=4",
                                              "-f", "lavfi",
                                              "-i", "sine=f=300:d=4"};
    auto source = [&](const std::string& name, std::vector<std::string> codecs, const char* title_key) {
      std::vector<std::string> args = picture;
      args.insert(args.end(), codecs.begin(), codecs.end());
      args.insert(args.end(), {"-metadata:s:a:0", "language=fre", "-metadata:s:a:0",
                               std::string(title_key) + "=Version originale", media(name).string()});
      testing::run_ffmpeg(args);
    };
    source("ep01.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, "handler_name");
    source("ep01.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, "title");
    source("ep01.webm", {"-c:v", "libvpx", "-b:v", "200k", "-c:a", "libopus"}, "title");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path media(const std::string& name) { return *dir_ / name; }

  // A delivery of one video with these tracks, with the real probe records of its files.
  static Json delivery(const fs::path& video, const fs::path& output, std::vector<testing::TrackSetup> tracks,
                       const std::vector<testing::OriginalSetup>& originals = {}, const std::string& id = "op-1") {
    auto video_probe = media::parse_video_probe(testing::probe_report(video));
    testing::OperationSetup setup;
    setup.id = id;
    setup.video_path = video.string();
    setup.output_path = output.string();
    setup.duration_mode = "longest";
    setup.video_duration_sec = video_probe->duration_sec;
    setup.effective_duration_sec = video_probe->duration_sec;
    Json op = testing::operation_json(setup);
    op["source"]["video"]["probe"] = media::to_json(*video_probe);
    op["cutAtSec"] = nullptr;
    std::vector<Json> audio_probes;
    for (auto& track : tracks) {
      auto probe = media::parse_audio_probe(testing::probe_report(track.audio_path));
      track.duration_sec = probe->duration_sec;
      audio_probes.push_back(media::to_json(*probe));
    }
    testing::add_audio_tracks(op, tracks, originals);
    for (std::size_t i = 0; i < tracks.size(); ++i) op["audioTracks"][i]["audio"]["probe"] = audio_probes[i];
    op["source"]["audio"] = op["audioTracks"][0]["audio"];
    return op;
  }

  static testing::TempDir* dir_;
  testing::TempDir out;
};
testing::TempDir* AudioTracks::dir_ = nullptr;

struct OffsetCase {
  const char* container;
  bool copy;
  int offset_ms;
};

void PrintTo(const OffsetCase& c, std::ostream* os) {
  *os << c.container << (c.copy ? " copy " : " transcode ") << c.offset_ms << " ms";
}

std::string case_name(const ::testing::TestParamInfo<OffsetCase>& info) {
  const auto& c = info.param;
  return std::string(c.container) + (c.copy ? "_copy_" : "_transcode_") + (c.offset_ms < 0 ? "minus" : "plus") +
         std::to_string(std::abs(c.offset_ms));
}

class AudioTrackOffsets : public AudioTracks, public ::testing::WithParamInterface<OffsetCase> {};

// A later start and a dropped beginning, as the argument list spells them, land the burst at 1 s + offset on the
// picture's timeline in every container, with the track starting no earlier than the picture. In MP4 and MOV a
// copy carries its offset in an edit list: an empty edit in front, or an edit that starts inside the media.
TEST_P(AudioTrackOffsets, TheBurstLandsWhereTheOffsetPutsIt) {
  const auto& c = GetParam();
  const bool webm = std::string(c.container) == "webm";
  const fs::path output = out.path() / (std::string("out.") + c.container);
  const Json transcode = webm ? Json{{"type", "transcode"}, {"codec", "opus"}, {"bitrateKbps", 128}}
                              : Json{{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 192}};
  const fs::path audio = media(c.copy ? (webm ? "burst.opus" : "burst.m4a") : "burst.wav");
  const fs::path source = media(webm ? "ep01.webm" : "ep01.mp4");
  const Json op =
      delivery(source, output,
               {{audio.string(), "eng", "English", c.offset_ms, true, c.copy ? Json{{"type", "copy"}} : transcode}});
  const auto operation = execution::decode_operation(op);
  std::vector<std::string> args = execution::build_ffmpeg_args(operation);
  args.erase(args.begin());  // run_ffmpeg gives its own "-y"
  testing::run_ffmpeg(args);

  const Placement placed = placement(output, 0);
  EXPECT_NEAR(placed.onset_on_picture(), kBurstAt + c.offset_ms / 1000.0 - picture_lead(source), kOnsetSlack);
  EXPECT_GE(placed.audio_start, placed.picture_start - 0.03) << "the track starts before the picture";

  const std::string container = c.container;
  if (c.copy && (container == "mp4" || container == "m4v" || container == "mov")) {
    const auto media_time = first_edit_media_time(output, 1);
    ASSERT_TRUE(media_time.has_value());
    if (c.offset_ms > 0) {
      EXPECT_EQ(*media_time, -1);
    } else if (c.offset_ms < 0) {
      EXPECT_GT(*media_time, 0);
    }
  }
  const CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, operation);
  EXPECT_EQ(outcome.status, CheckOutcome::Status::Passed) << execution::check_failure_text(outcome);
}

std::vector<OffsetCase> offset_cases() {
  std::vector<OffsetCase> cases;
  for (const char* container : {"mp4", "m4v", "mov", "mkv", "webm", "ts", "m2ts"}) {
    const std::string name = container;
    const bool edit_lists = name == "mp4" || name == "m4v" || name == "mov";
    cases.push_back({container, true, 0});
    cases.push_back({container, true, 500});
    if (edit_lists) cases.push_back({container, true, -500});
    cases.push_back({container, false, 500});
    cases.push_back({container, false, -500});
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(EveryContainer, AudioTrackOffsets, ::testing::ValuesIn(offset_cases()), case_name);

// Why a copy with a dropped beginning is planned for MP4 and MOV only: elsewhere ffmpeg cannot leave the beginning
// out of a copied track; it keeps it and moves the whole file, so the track starts that much before the picture.
TEST_F(AudioTracks, ACopyCannotDropItsBeginningOutsideMp4AndMov) {
  for (const char* container : {"mkv", "webm", "ts", "m2ts"}) {
    SCOPED_TRACE(container);
    const bool webm = std::string(container) == "webm";
    const fs::path output = out.path() / (std::string("early copy.") + container);
    const fs::path source = media(webm ? "ep01.webm" : "ep01.mp4");
    const Json op =
        delivery(source, output, {{media(webm ? "burst.opus" : "burst.m4a").string(), "eng", {}, -500, true}});
    std::vector<std::string> args = execution::build_ffmpeg_args(execution::decode_operation(op));
    args.erase(args.begin());
    testing::run_ffmpeg(args);
    const Placement placed = placement(output, 0);
    EXPECT_LT(placed.audio_start, placed.picture_start - 0.4);
  }
}

// A track whose file holds less than its probe promised (cut off behind an index at the front) is caught by the
// check, named by its place, in MP4 (read in process) and in Matroska (read with ffprobe).
TEST_F(AudioTracks, ATrackCutShortIsCaughtAndNamed) {
  const fs::path whole = out.path() / "whole.m4a", cut = out.path() / "cut.m4a";
  testing::run_ffmpeg(
      {"-v", "error", "-f", "lavfi", "-i", "sine=f=500:d=4", "-c:a", "aac", "-movflags", "+faststart", whole.string()});
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 4);
  for (const char* container : {"mp4", "mkv"}) {
    SCOPED_TRACE(container);
    const fs::path output = out.path() / (std::string("cut.") + container);
    const auto op = execution::decode_operation(delivery(media("ep01.mp4"), output,
                                                         {{media("burst.m4a").string(), "rus", "Russian", 0, true},
                                                          {cut.string(), "eng", "English", 250, false}},
                                                         {{0}}));
    std::vector<std::string> args = execution::build_ffmpeg_args(op);
    args.erase(args.begin());
    testing::run_ffmpeg(args);
    const CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, op);
    ASSERT_EQ(outcome.status, CheckOutcome::Status::Failed);
    ASSERT_EQ(outcome.findings.size(), 1u) << execution::check_failure_text(outcome);
    EXPECT_EQ(outcome.findings[0].problem, CheckProblem::AudioShort);
    EXPECT_EQ(outcome.findings[0].detail, "2");
    EXPECT_NEAR(outcome.findings[0].expected, 4.25, 0.05);
    EXPECT_LT(outcome.findings[0].actual, 2.5);
  }
}

// The whole path of a run: execute_plan through the command table, one file per video with Russian (copied) and
// English (transcoded, 0.5 s later) and the original kept, into MP4 and into Matroska.
TEST_F(AudioTracks, OneFilePerVideoThroughExecutePlan) {
  testing::IsolatedHome home;
  testing::ExecutionHarness harness;
  struct Output {
    const char* name;
    const char* source;
    const char* title_key;  // where the container keeps a track's name
  };
  const Output outputs[] = {{"ep01.mp4", "ep01.mp4", "handler_name"}, {"ep01.mkv", "ep01.mkv", "title"}};
  Json plan = testing::plan_json("plan-dub", {});
  plan["operations"] = Json::array();
  for (const auto& output : outputs) {
    Json op = delivery(media(output.source), out.path() / "delivery" / output.name,
                       {{media("burst.m4a").string(), "rus", "Russian", 0, true},
                        {media("burst.wav").string(),
                         "eng",
                         "English",
                         500,
                         false,
                         {{"type", "transcode"}, {"codec", "aac"}, {"bitrateKbps", 192}}}},
                       {{0}}, output.name);
    op["operationIndexInPlan"] = plan["operations"].size();
    plan["operations"].push_back(op);
  }
  plan["totals"]["operations"] = plan["operations"].size();
  harness.execute(plan);
  const Json summary = harness.wait_for_completion("plan-dub");
  EXPECT_EQ(summary["success"], 2) << summary.dump();
  for (const auto& event : harness.events_of("plan-dub")) {
    if (event.name != "trackweld://operation-completed") continue;
    EXPECT_EQ(event.payload["status"], "success") << event.payload.dump();
    EXPECT_EQ(event.payload["check"]["status"], "passed") << event.payload.dump();
  }

  for (const auto& output : outputs) {
    SCOPED_TRACE(output.name);
    const fs::path file = out.path() / "delivery" / output.name;
    const Json report = testing::probe_report(file);
    std::vector<std::string> kinds;
    for (const auto& stream : report["streams"]) kinds.push_back(stream.value("codec_type", ""));
    EXPECT_EQ(kinds, (std::vector<std::string>{"video", "audio", "audio", "audio"}));
    struct Expected {
      const char* language;
      const char* name;
      int is_default;
    };
    const Expected expected[] = {{"rus", "Russian", 1}, {"eng", "English", 0}, {"fre", "Version originale", 0}};
    for (int i = 0; i < 3; ++i) {
      const Json* stream = nth_stream(report, "audio", i);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(tag_of(*stream, "language"), expected[i].language) << i;
      EXPECT_EQ(tag_of(*stream, output.title_key), expected[i].name) << i;
      EXPECT_EQ((*stream)["disposition"].value("default", -1), expected[i].is_default) << i;
    }
    EXPECT_EQ(testing::stream_packets_hash(file, "0:v:0"), testing::stream_packets_hash(media(output.source), "0:v:0"));
    EXPECT_EQ(testing::stream_packets_hash(file, "0:a:0"), testing::stream_packets_hash(media("burst.m4a"), "0:a:0"));
    EXPECT_EQ(testing::stream_packets_hash(file, "0:a:2"), testing::stream_packets_hash(media(output.source), "0:a:0"));
    const double lead = picture_lead(media(output.source));
    EXPECT_NEAR(placement(file, 0).onset_on_picture(), kBurstAt - lead, kOnsetSlack);
    EXPECT_NEAR(placement(file, 1).onset_on_picture(), kBurstAt + 0.5 - lead, kOnsetSlack);
  }
}

// What each container keeps of a track's tags, as the arguments write them: MOV takes a language only from the
// QuickTime table (German is "ger" there; "deu" is dropped), MP4 any code; both name a track by its handler; a
// transport stream keeps the language and nothing else.
TEST_F(AudioTracks, EachContainerKeepsWhatItHasAPlaceFor) {
  struct Case {
    const char* container;
    const char* language;
    const char* kept_language;  // "" for none
    const char* title_key;      // none: no title kept
  };
  const Case cases[] = {
      {"mov", "ger", "ger", "handler_name"}, {"mov", "deu", "", "handler_name"}, {"mp4", "deu", "deu", "handler_name"},
      {"mkv", "ger", "ger", "title"},        {"ts", "ger", "ger", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.container) + " " + c.language);
    const fs::path output = out.path() / (std::string("tags.") + c.container);
    const Json op = delivery(media("ep01.mp4"), output,
                             {{media("burst.m4a").string(), c.language, "Deutsch", 0, true},
                              {media("burst.m4a").string(), "eng", "English", 0, false}});
    std::vector<std::string> args = execution::build_ffmpeg_args(execution::decode_operation(op));
    args.erase(args.begin());
    testing::run_ffmpeg(args);
    const Json report = testing::probe_report(output);
    const Json* german = nth_stream(report, "audio", 0);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(tag_of(*german, "language"), c.kept_language);
    if (c.title_key) {
      EXPECT_EQ(tag_of(*german, c.title_key), "Deutsch");
    } else {
      EXPECT_EQ(tag_of(*german, "title"), "");
    }
    EXPECT_EQ(tag_of(*nth_stream(report, "audio", 1), "language"), "eng");
  }
}

// The check's facts list every stream of the output as it holds it, the kept original too, with its codec, rate,
// channels and depth (a lossless codec's raw bits), and the picture's size and rate: whichever reader read it (MP4 in
// process, Matroska by ffprobe). The delivery report lists the streams from these.
TEST_F(AudioTracks, TheCheckNamesEveryStreamAsTheOutputHoldsIt) {
  const Json flac = {{"type", "transcode"}, {"codec", "flac"}};
  for (const char* container : {"mp4", "mkv"}) {
    SCOPED_TRACE(container);
    const bool mp4 = std::string(container) == "mp4";
    const fs::path output = out.path() / (std::string("streams.") + container);
    const Json op = delivery(media(mp4 ? "ep01.mp4" : "ep01.mkv"), output,
                             {{media("burst.m4a").string(), "ger", "Deutsch", 0, true},
                              {media(mp4 ? "burst.m4a" : "burst.wav").string(), "eng", "English", 0, false,
                               mp4 ? Json{{"type", "copy"}} : flac}},
                             {{0}});
    const auto operation = execution::decode_operation(op);
    std::vector<std::string> args = execution::build_ffmpeg_args(operation);
    args.erase(args.begin());
    testing::run_ffmpeg(args);
    const CheckOutcome outcome = execution::run_output_check(testing::system_ffprobe, operation);
    ASSERT_EQ(outcome.status, CheckOutcome::Status::Passed) << execution::check_failure_text(outcome);
    const auto streams = execution::check_json(outcome)["facts"]["streams"];
    ASSERT_EQ(streams.size(), 4u) << streams.dump();
    EXPECT_EQ(streams[0].dump(),
              R"({"kind":"video","index":0,"codec":"h264","width":160,"height":120,"frameRate":25.0})");
    EXPECT_EQ(
        streams[1].dump(),
        R"({"kind":"audio","index":1,"codec":"aac","channels":2,"channelLayout":"stereo","sampleRate":48000,"language":"ger"})");
    if (mp4) {
      EXPECT_EQ(streams[2]["codec"], "aac");
    } else {
      EXPECT_EQ(
          streams[2].dump(),
          R"({"kind":"audio","index":2,"codec":"flac","channels":2,"channelLayout":"stereo","sampleRate":48000,"bitDepth":16,"language":"eng"})");
    }
    EXPECT_EQ(streams[3]["codec"], "aac");
    EXPECT_EQ(streams[3]["language"], "fre");
  }
}

// Every track's file is an input like the audio's: a name ffmpeg would read as an option or a protocol never
// reaches it, and no output may overwrite a track's file.
TEST_F(AudioTracks, TrackFilesAreGuardedLikeTheAudio) {
  testing::IsolatedHome home;
  testing::ExecutionHarness harness;
  const fs::path kept = out.path() / "ep01_en.mp4";
  fs::copy_file(media("burst.m4a"), kept);
  const auto size = fs::file_size(kept);
  Json relative = delivery(media("ep01.mp4"), out.path() / "relative.mp4",
                           {{media("burst.m4a").string(), "rus", {}, 0, true}, {kept.string(), "eng", {}, 0, false}},
                           {}, "relative");
  relative["audioTracks"][1]["audio"]["path"] = "pipe:0";
  Json overwrite = delivery(media("ep01.mp4"), kept,
                            {{media("burst.m4a").string(), "rus", {}, 0, true}, {kept.string(), "eng", {}, 0, false}},
                            {}, "overwrite");
  Json plan = testing::plan_json("plan-guard", {});
  plan["operations"] = Json::array({relative, overwrite});
  plan["operations"][1]["operationIndexInPlan"] = 1;
  harness.execute(plan);
  harness.wait_for_completion("plan-guard");
  std::vector<std::string> errors;
  for (const auto& event : harness.events_of("plan-guard")) {
    if (event.name == "trackweld://operation-completed") errors.push_back(event.payload.value("error", ""));
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"Not an absolute path: pipe:0",
                                              "Output would overwrite a source file: " + kept.string()}));
  EXPECT_EQ(fs::file_size(kept), size);
}

}  // namespace
}  // namespace trackweld
