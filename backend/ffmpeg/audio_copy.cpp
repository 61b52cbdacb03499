#include "ffmpeg/audio_copy.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "core/json_decode.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "ffmpeg/container_catalogue.hpp"
#include "os/process.hpp"

namespace trackweld::ffmpeg {

namespace {

// Encoding a tenth of a second or muxing it takes well under a second; a run that hangs is given up on.
constexpr std::chrono::seconds trial_timeout{60};

struct CodecRow {
  std::string_view codec;    // ffprobe's codec_name
  std::string_view encoder;  // the encoder that makes its sample
  // Some encoders are experimental in ffmpeg (dca, truehd): making the sample needs "-strict -2". The trial
  // mux itself never gets it.
  bool experimental_encoder = false;
};

constexpr CodecRow codec_rows[] = {
    {"aac", "aac"},
    {"mp3", "libmp3lame"},
    {"mp2", "mp2"},
    {"ac3", "ac3"},
    {"eac3", "eac3"},
    {"dts", "dca", true},
    {"truehd", "truehd", true},
    {"flac", "flac"},
    {"alac", "alac"},
    {"opus", "libopus"},
    {"vorbis", "libvorbis"},
    {"wavpack", "wavpack"},
    {"pcm_s8", "pcm_s8"},
    {"pcm_u8", "pcm_u8"},
    {"pcm_s16le", "pcm_s16le"},
    {"pcm_s16be", "pcm_s16be"},
    {"pcm_s24le", "pcm_s24le"},
    {"pcm_s24be", "pcm_s24be"},
    {"pcm_s32le", "pcm_s32le"},
    {"pcm_s32be", "pcm_s32be"},
    {"pcm_f32le", "pcm_f32le"},
    {"pcm_f32be", "pcm_f32be"},
    {"pcm_f64le", "pcm_f64le"},
    {"pcm_f64be", "pcm_f64be"},
    {"pcm_alaw", "pcm_alaw"},
    {"pcm_mulaw", "pcm_mulaw"},
};

const CodecRow* codec_row(std::string_view codec) {
  for (const auto& row : codec_rows) {
    if (row.codec == codec) return &row;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (auto name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// A sample as the muxer of `format` wrote it. Matroska holds every codec above but big-endian float PCM, which
// NUT holds; the trial reads the sample back with the same ffmpeg, so either works as the source.
struct Sample {
  std::string format;  // "matroska" or "nut"
  std::string bytes;
};

// What is known about one ffmpeg: its samples (none when it could not make one, with the reason) and, per muxer
// and codec, the trial's outcome.
struct ToolKnowledge {
  std::map<std::string, std::optional<Sample>, std::less<>> samples;
  std::map<std::string, std::string, std::less<>> sample_failures;
  std::map<std::pair<std::string, std::string>, CopyTrial> trials;
};

struct Cache {
  // One check at a time: two containers asked together share the samples the first one makes.
  std::mutex mutex;
  std::map<std::string, ToolKnowledge, std::less<>> tools;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// ffmpeg's first complaint, without the "[mp4 @ 0x55d0c0]" it puts in front of a component's messages; empty when
// it said nothing.
std::string first_complaint(const std::string& stderr_text) {
  std::istringstream lines(stderr_text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view text = text::trim(line);
    if (text.starts_with('[')) {
      if (auto close = text.find("] "); close != std::string_view::npos) text = text::trim(text.substr(close + 2));
    }
    if (!text.empty()) return utf8::lossy(text);
  }
  return {};
}

// A private folder for one check's files, removed with everything in it when the check ends.
class ScratchFolder {
 public:
  static Result<ScratchFolder> make() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "trackweld-audio-copy-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      return fail(AppError::io("cannot make a scratch folder for the audio copy check: " +
                               std::error_code(errno, std::generic_category()).message()));
    }
    return ScratchFolder(pattern);
  }
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ScratchFolder(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

struct Ran {
  bool succeeded = false;
  std::string complaint;
};

Result<Ran> run_ffmpeg(const ResolvedTool& ffmpeg, const std::vector<std::string>& args) {
  auto run = os::run_and_capture(ffmpeg.executable, args, trial_timeout);
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    return fail(AppError::tool_unavailable("ffmpeg ('" + ffmpeg.executable.string() +
                                           "') could not be started: " + ec->message()));
  }
  const auto& captured = std::get<os::CapturedRun>(run);
  if (captured.timed_out)
    return Ran{false, "ffmpeg did not finish within " + std::to_string(trial_timeout.count()) + " s"};
  if (os::exited_cleanly(captured.status)) return Ran{true, {}};
  std::string complaint = first_complaint(captured.stderr_text);
  if (complaint.empty()) complaint = "ffmpeg " + ending_text(captured.status) + " without a word";
  return Ran{false, std::move(complaint)};
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

bool write_whole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Makes the codec's sample (once per tool); the failure reason is remembered too.
Result<const Sample*> sample_of(const ResolvedTool& ffmpeg, ToolKnowledge& known, const CodecRow& row,
                                const std::filesystem::path& scratch) {
  if (auto found = known.samples.find(row.codec); found != known.samples.end()) {
    return found->second ? &*found->second : nullptr;
  }
  std::string failure;
  for (std::string format : {"matroska", "nut"}) {
    const auto file = scratch / ("sample-" + std::string(row.codec) + "." + format);
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-v",   "error",
                                     "-f",       "lavfi",        "-i",   "anullsrc=r=48000:cl=stereo",
                                     "-t",       "0.1",          "-c:a", std::string(row.encoder)};
    if (row.experimental_encoder) args.insert(args.end(), {"-strict", "-2"});
    args.insert(args.end(), {"-f", format, "-y", "file:" + file.string()});
    auto ran = run_ffmpeg(ffmpeg, args);
    if (!ran) return fail(ran.error());
    if (ran->succeeded) {
      if (auto bytes = read_whole(file)) {
        auto& stored = known.samples[std::string(row.codec)] = Sample{format, std::move(*bytes)};
        return &*stored;
      }
      ran->complaint = "the sample came out empty";
    }
    if (failure.empty()) failure = ran->complaint;
  }
  known.samples[std::string(row.codec)] = std::nullopt;
  known.sample_failures[std::string(row.codec)] = failure;
  return nullptr;
}

Result<CopyTrial> trial(const ResolvedTool& ffmpeg, ToolKnowledge& known, std::string_view container,
                        std::string_view muxer, const CodecRow& row, const std::filesystem::path& scratch) {
  const auto key = std::make_pair(std::string(muxer), std::string(row.codec));
  if (auto found = known.trials.find(key); found != known.trials.end()) return found->second;

  CopyTrial outcome;
  outcome.codec = std::string(row.codec);
  auto sample = sample_of(ffmpeg, known, row, scratch);
  if (!sample) return fail(sample.error());
  if (!*sample) {
    outcome.outcome = CopyTrial::Outcome::NoSample;
    outcome.reason = known.sample_failures[std::string(row.codec)];
    known.trials[key] = outcome;
    return outcome;
  }
  const auto input = scratch / ("input-" + std::string(row.codec) + "." + (*sample)->format);
  if (!write_whole(input, (*sample)->bytes)) {
    return fail(AppError::io("cannot write the audio copy sample " + input.string()));
  }
  const auto output = scratch / ("trial." + std::string(container));
  // Exactly what a copy does in a real run, without "-strict": the muxer's own checks (some in its header
  // writing, as for FLAC in MP4) decide. The output is a real file since MP4 and MOV need to seek back.
  auto ran = run_ffmpeg(ffmpeg, {"-nostdin", "-hide_banner", "-v", "error", "-i", "file:" + input.string(), "-map",
                                 "0:a:0", "-c:a", "copy", "-f", std::string(muxer), "-y", "file:" + output.string()});
  if (!ran) return fail(ran.error());
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  std::filesystem::remove(input, ignored);
  if (!ran->succeeded) {
    outcome.outcome = CopyTrial::Outcome::Refused;
    outcome.reason = ran->complaint;
  }
  known.trials[key] = outcome;
  return outcome;
}

}  // namespace

const std::vector<std::string_view>& audio_copy_containers() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& info : container_catalogue().containers()) {
      if (info.audio) out.push_back(info.name);
    }
    return out;
  }();
  return names;
}

const std::vector<std::string_view>& audio_copy_codecs() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& row : codec_rows) out.push_back(row.codec);
    return out;
  }();
  return names;
}

std::optional<std::string_view> muxer_for_container(std::string_view container) {
  const ContainerInfo* info = container_catalogue().find(container);
  if (!info || !info->audio) return std::nullopt;
  return *info->muxer;
}

AudioCopyArgs decode_audio_copy_args(const nlohmann::json& value) {
  const auto& object = decode::require_object(value, "AudioCopyArgs");
  AudioCopyArgs args{decode::required_string(object, "container"),
                     decode::as_string_list(decode::field(object, "codecs"), "codecs")};
  if (!muxer_for_container(args.container)) {
    throw decode::DecodeError("unknown output container '" + utf8::lossy(args.container) +
                              "' (expected one of: " + joined(audio_copy_containers()) + ")");
  }
  for (const auto& codec : args.codecs) {
    if (!codec_row(codec)) {
      throw decode::DecodeError("unknown audio codec '" + utf8::lossy(codec) +
                                "' (expected one of: " + joined(audio_copy_codecs()) + ")");
    }
  }
  return args;
}

Result<std::vector<CopyTrial>> try_audio_copy(const ResolvedTool& ffmpeg, const AudioCopyArgs& args) {
  const auto muxer = muxer_for_container(args.container);
  if (!muxer) return fail(AppError::other("unknown output container '" + utf8::lossy(args.container) + "'"));
  std::vector<const CodecRow*> rows;
  for (const auto& codec : args.codecs) {
    const CodecRow* row = codec_row(codec);
    if (!row) return fail(AppError::other("unknown audio codec '" + utf8::lossy(codec) + "'"));
    rows.push_back(row);
  }
  // A tool whose file cannot be read now is tried afresh and nothing is kept for it.
  const auto identity = tool_identity(ffmpeg.executable);
  auto& shared = cache();
  std::lock_guard lock(shared.mutex);
  ToolKnowledge unkept;
  ToolKnowledge& known = identity ? shared.tools[*identity] : unkept;

  std::optional<ScratchFolder> scratch;
  std::vector<CopyTrial> trials;
  for (const CodecRow* row : rows) {
    const auto key = std::make_pair(std::string(*muxer), std::string(row->codec));
    if (auto found = known.trials.find(key); found != known.trials.end()) {
      trials.push_back(found->second);
      continue;
    }
    if (!scratch) {
      auto made = ScratchFolder::make();
      if (!made) return fail(made.error());
      scratch.emplace(std::move(*made));
    }
    auto outcome = trial(ffmpeg, known, args.container, *muxer, *row, scratch->path());
    if (!outcome) return fail(outcome.error());
    if (outcome->outcome == CopyTrial::Outcome::Refused) {
      TW_INFO(log_targets::sidecar, ffmpeg.program + " refuses to copy " + outcome->codec + " into " +
                                        std::string(*muxer) + ": " + outcome->reason);
    }
    trials.push_back(std::move(*outcome));
  }
  return trials;
}

nlohmann::ordered_json audio_copy_reply(const std::vector<CopyTrial>& trials) {
  nlohmann::ordered_json refused = nlohmann::ordered_json::array();
  nlohmann::ordered_json reasons = nlohmann::ordered_json::object();
  nlohmann::ordered_json unsampled = nlohmann::ordered_json::array();
  for (const auto& trial : trials) {
    if (reasons.contains(trial.codec)) continue;  // asked twice: answered once
    if (trial.outcome == CopyTrial::Outcome::Refused) {
      refused.push_back(trial.codec);
      reasons[trial.codec] = trial.reason;
    } else if (trial.outcome == CopyTrial::Outcome::NoSample) {
      if (std::find(unsampled.begin(), unsampled.end(), trial.codec) == unsampled.end())
        unsampled.push_back(trial.codec);
    }
  }
  return {{"refused", std::move(refused)}, {"reasons", std::move(reasons)}, {"unsampled", std::move(unsampled)}};
}

void forget_audio_copy_trials() {
  auto& shared = cache();
  std::lock_guard lock(shared.mutex);
  shared.tools.clear();
}

}  // namespace trackweld::ffmpeg
