#include "execution/output_check.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>

#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "execution/ffmpeg_args.hpp"
#include "media/ffprobe_facts.hpp"
#include "media/mp4_facts.hpp"

namespace trackweld::execution {

namespace {

using media::FactsRun;
using media::read_facts_with_ffprobe;
using media::read_mp4_facts;
using nlohmann::ordered_json;

// Tolerances. A copied picture cut with "-t" ends on the first frame at or after the cut, and a container
// rounds track lengths to its time base: two or three frames either way are normal. Audio is cut on whole
// packets (1024 samples of AAC, 1152 of MP3) and an encoder's priming samples are trimmed by an edit list that
// not every reader applies alike. Packets: with B-frames, "-t" and a counted span end on different sides of up
// to a few reordered frames.
constexpr double video_slack_sec = 0.1;
constexpr double video_slack_frames = 3;
constexpr double audio_slack_sec = 0.25;
constexpr double audio_slack_share = 0.01;
constexpr std::uint64_t packet_slack = 3;
constexpr double packet_slack_share = 0.01;
constexpr double default_fps = 25;

std::string one_decimal(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return error == std::errc() ? std::string(buffer, end) : "?";
}

std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

std::string finding_text(const CheckFinding& finding) {
  const std::string actual_sec = one_decimal(finding.actual), expected_sec = one_decimal(finding.expected);
  // Audio findings of an output with several new tracks name the track (its place, from 1) and its file.
  std::string audio = finding.detail.empty() ? "the audio" : "the audio track " + finding.detail;
  if (!finding.file.empty()) audio += " (" + finding.file + ")";
  switch (finding.problem) {
    case CheckProblem::Unreadable: return "the output cannot be read (" + finding.detail + ")";
    case CheckProblem::VideoStreams:
      return "the output has " + whole(finding.actual) + " video streams, " + whole(finding.expected) + " expected";
    case CheckProblem::AudioStreams:
      return "the output has " + whole(finding.actual) + " audio streams, " + whole(finding.expected) + " expected";
    case CheckProblem::AudioShort:
      return audio + " lasts " + actual_sec + " s, " + expected_sec + " s expected — " +
             (finding.detail.empty() ? "the audio file" : "its audio file") + " may be cut short";
    case CheckProblem::AudioLong: return audio + " lasts " + actual_sec + " s, " + expected_sec + " s expected";
    case CheckProblem::VideoShort:
      return "the picture lasts " + actual_sec + " s, " + expected_sec +
             " s expected — the video file may be cut short";
    case CheckProblem::VideoLong: return "the picture lasts " + actual_sec + " s, " + expected_sec + " s expected";
    case CheckProblem::VideoPackets:
      return "the picture has " + whole(finding.actual) + " frames where the source has " + whole(finding.expected) +
             " — frames were lost";
    case CheckProblem::SubtitlesLost:
      if (finding.expected > 0) {
        return "the output has " + whole(finding.actual) + " subtitle streams, " + whole(finding.expected) +
               " expected";
      }
      return "the source's subtitles are missing";
    case CheckProblem::ChaptersLost: return "the source's chapters are missing";
    case CheckProblem::TimecodeLost: return "the source's timecode " + finding.detail + " is missing";
    case CheckProblem::AudioChannels:
      return audio + " has " + whole(finding.actual) + " channels, " + whole(finding.expected) + " expected";
    case CheckProblem::DefaultTrack:
      return audio +
             (finding.expected > 0 ? " is not the default track, as planned" : " is the default track, not planned");
  }
  return "unknown problem";
}

const char* problem_code(CheckProblem problem) {
  switch (problem) {
    case CheckProblem::Unreadable: return "unreadable";
    case CheckProblem::VideoStreams: return "video_streams";
    case CheckProblem::AudioStreams: return "audio_streams";
    case CheckProblem::AudioShort: return "audio_short";
    case CheckProblem::AudioLong: return "audio_long";
    case CheckProblem::VideoShort: return "video_short";
    case CheckProblem::VideoLong: return "video_long";
    case CheckProblem::VideoPackets: return "video_packets";
    case CheckProblem::SubtitlesLost: return "subtitles_lost";
    case CheckProblem::ChaptersLost: return "chapters_lost";
    case CheckProblem::TimecodeLost: return "timecode_lost";
    case CheckProblem::AudioChannels: return "audio_channels";
    case CheckProblem::DefaultTrack: return "default_track";
  }
  return "unknown";
}

void compare_length(std::vector<CheckFinding>& findings, std::optional<double> actual, std::optional<double> expected,
                    double slack, CheckProblem short_problem, CheckProblem long_problem) {
  if (!actual || !expected) return;
  if (*actual < *expected - slack) findings.push_back({short_problem, *actual, *expected, {}});
  else if (*actual > *expected + slack) findings.push_back({long_problem, *actual, *expected, {}});
}

}  // namespace

std::optional<double> picture_cut_at(const ReplacementOperation& op) {
  if (!std::holds_alternative<VideoCopy>(op.video_action)) return std::nullopt;
  const auto& limit = op.cut_at_sec;
  const auto& probe = op.source.video.probe;
  if (!limit || (probe && probe->duration_sec > 0 && *limit >= probe->duration_sec)) return std::nullopt;
  return limit;
}

ExpectedLengths expected_lengths(const ReplacementOperation& op, const std::optional<MediaFacts>& source) {
  ExpectedLengths expected;
  const auto& limit = op.cut_at_sec;
  const auto& video_probe = op.source.video.probe;
  // The picture's own length: the source video's format length also covers its own audio, never mapped.
  double picture = source && source->video_sec ? *source->video_sec : video_probe ? video_probe->duration_sec : 0;
  if (picture > 0) {
    double video = picture;
    if (const auto* re_encode = std::get_if<VideoReEncode>(&op.video_action)) video += re_encode->pad_sec;
    expected.video_sec = limit ? std::min(video, *limit) : video;
  }
  // Each new track starts at its offset (a beginning dropped shortens it), then is cut where the output is.
  for (const auto& track : op.audio_tracks) {
    const auto& probe = track.audio.probe;
    if (!probe || !(probe->duration_sec > 0)) {
      expected.track_sec.emplace_back();
      continue;
    }
    // A track with a speed lasts its conformed length: speed × its own.
    const double own = track.speed ? probe->duration_sec * track.speed->value() : probe->duration_sec;
    const double length = std::max(0.0, own + track.offset_ms / 1000.0);
    expected.track_sec.push_back(limit ? std::min(length, *limit) : length);
  }
  if (!expected.track_sec.empty()) expected.audio_sec = expected.track_sec.front();
  return expected;
}

CheckOutcome compare_output(const ReplacementOperation& op, const MediaFacts& output,
                            const std::optional<MediaFacts>& source) {
  std::vector<CheckFinding> findings;
  const bool copied = std::holds_alternative<VideoCopy>(op.video_action);
  const auto& video_probe = op.source.video.probe;

  std::uint32_t pictures = copied && source && source->video_streams > 0 ? source->video_streams : 1;
  if (output.video_streams != pictures) {
    findings.push_back({CheckProblem::VideoStreams, double(output.video_streams), double(pictures), {}});
  }
  // With new tracks: each of them, then the kept originals.
  const auto audio_wanted = op.audio_tracks.size() + op.original_audio.size();
  if (output.audio_streams != audio_wanted) {
    findings.push_back({CheckProblem::AudioStreams, double(output.audio_streams), double(audio_wanted), {}});
  }

  const ExpectedLengths expected = expected_lengths(op, source);
  auto audio_slack = [](std::optional<double> sec) {
    return sec ? std::max(audio_slack_sec, *sec * audio_slack_share) : 0;
  };
  if (!op.names_audio_streams()) {
    // The one stream of a pair: its own length, as ffmpeg's muxers report it.
    if (output.audio_streams > 0) {
      compare_length(findings, output.audio_sec, expected.audio_sec, audio_slack(expected.audio_sec),
                     CheckProblem::AudioShort, CheckProblem::AudioLong);
    }
  } else {
    // A track's length in the output runs from the picture's start to the track's end, so an offset counts.
    const double zero = output.video_start_sec.value_or(0);
    for (std::size_t k = 0; k < expected.track_sec.size() && k < output.audio_ends_sec.size(); ++k) {
      const auto& end = output.audio_ends_sec[k];
      std::optional<double> actual;
      if (end) actual = *end - zero;
      const std::size_t before = findings.size();
      compare_length(findings, actual, expected.track_sec[k], audio_slack(expected.track_sec[k]),
                     CheckProblem::AudioShort, CheckProblem::AudioLong);
      if (findings.size() > before) {
        findings.back().detail = std::to_string(k + 1);
        findings.back().track = static_cast<std::uint32_t>(k + 1);
        findings.back().file = op.audio_tracks[k].audio.filename;
        if (findings.back().file.empty()) {
          findings.back().file = std::filesystem::path(op.audio_tracks[k].audio.path).filename().string();
        }
      }
    }
  }
  // A track whose channels the plan makes holds its layout's count, in that layout where the reader names one
  // ("5.1" also as ffmpeg's "5.1(side)").
  std::size_t k = 0;
  for (const auto& stream : output.streams) {
    if (stream.kind != media::StreamKind::Audio) continue;
    if (k >= op.audio_tracks.size()) break;
    const auto& track = op.audio_tracks[k++];
    if (!track.channels) continue;
    const std::string& layout = track.channels->layout;
    const std::uint32_t wanted = layout_channels(layout);
    const bool count_differs = stream.channels && *stream.channels != wanted;
    const bool layout_differs =
        stream.channel_layout && *stream.channel_layout != layout && stream.channel_layout->rfind(layout + "(", 0) != 0;
    if (count_differs || layout_differs) {
      CheckFinding finding{CheckProblem::AudioChannels, double(stream.channels.value_or(0)), double(wanted),
                           std::to_string(k)};
      finding.track = static_cast<std::uint32_t>(k);
      finding.file = track.audio.filename;
      findings.push_back(std::move(finding));
    }
  }
  // Where the plan names the streams and the container keeps the flag, exactly the planned track is the default.
  if (op.names_audio_streams() && op.output.container->output->default_flag) {
    std::size_t place = 0;
    for (const auto& stream : output.streams) {
      if (stream.kind != media::StreamKind::Audio) continue;
      const std::size_t at = place++;
      if (!stream.is_default || at >= op.audio_tracks.size() + op.original_audio.size()) continue;
      const bool planned = at < op.audio_tracks.size() && op.audio_tracks[at].is_default;
      if (*stream.is_default == planned) continue;
      CheckFinding finding{CheckProblem::DefaultTrack, *stream.is_default ? 1.0 : 0.0, planned ? 1.0 : 0.0,
                           std::to_string(at + 1)};
      finding.track = static_cast<std::uint32_t>(at + 1);
      if (at < op.audio_tracks.size()) finding.file = op.audio_tracks[at].audio.filename;
      findings.push_back(std::move(finding));
    }
  }
  if (output.video_streams > 0) {
    double fps = video_probe && video_probe->fps > 0 ? video_probe->fps : default_fps;
    compare_length(findings, output.video_sec, expected.video_sec, video_slack_sec + video_slack_frames / fps,
                   CheckProblem::VideoShort, CheckProblem::VideoLong);
  }
  // Only fewer packets are a loss: a cut made with "-t" may keep a few reordered frames past the counted span.
  if (copied && source && source->video_packets && output.video_packets) {
    std::uint64_t wanted = *source->video_packets;
    std::uint64_t slack = std::max(packet_slack, static_cast<std::uint64_t>(std::ceil(wanted * packet_slack_share)));
    if (*output.video_packets + slack < wanted) {
      findings.push_back({CheckProblem::VideoPackets, double(*output.video_packets), double(wanted), {}});
    }
  }

  // The subtitles the plan keeps: each one it lists and does not drop; without a stream plan, all of the source's.
  if (op.stream_plan) {
    const std::uint32_t kept = op.stream_plan->kept_subtitles();
    if (output.subtitle_streams < kept) {
      findings.push_back({CheckProblem::SubtitlesLost, double(output.subtitle_streams), double(kept), {}});
    }
  } else if (video_probe && video_probe->has_subtitles && output.subtitle_streams == 0) {
    findings.push_back({CheckProblem::SubtitlesLost, 0, 0, {}});
  }
  if (video_probe) {
    // What the container has no place for is not lost: ffmpeg leaves chapters out of a transport stream without
    // a word, and it has no timecode either ('tmcd' track in MP4/MOV/M4V, TIMECODE tag in Matroska and WebM).
    const ffmpeg::OutputRules& holds = *op.output.container->output;
    if (video_probe->has_chapters && output.chapters == 0 && holds.chapters) {
      findings.push_back({CheckProblem::ChaptersLost, 0, 0, {}});
    }
    // A picture made by the extension filter carries no stream metadata, so a re-encode never keeps the timecode:
    // the delivery report tells the user to set it again. A copy keeps it wherever the container holds one.
    if (copied && video_probe->timecode && !output.has_timecode && holds.timecode) {
      findings.push_back({CheckProblem::TimecodeLost, 0, 0, *video_probe->timecode});
    }
  }
  CheckOutcome outcome;
  outcome.facts = output;
  if (!findings.empty()) {
    outcome.status = CheckOutcome::Status::Failed;
    outcome.findings = std::move(findings);
  }
  return outcome;
}

std::vector<std::string> output_probe_arguments(const std::string& output_path) {
  // Only the entries the check reads, from the headers: nothing is decoded and no packet is read.
  return {"-v", "error", "-print_format", "json", "-show_entries",
      // The streams' own details are for the delivery report.
          "stream=index,codec_type,codec_name,width,height,avg_frame_rate,channels,channel_layout,sample_rate,"
          "bits_per_sample,bits_per_raw_sample,start_time,duration,nb_frames:stream_disposition=attached_pic,default:"
          "stream_tags=timecode,DURATION,language:"
          "format=duration:format_tags=timecode:chapter=id",
          "file:" + output_path};
}

std::vector<std::string> source_probe_arguments(const std::string& video_path, std::optional<double> cut_at_sec) {
  std::vector<std::string> args = {"-v",
                                   "error",
                                   "-print_format",
                                   "json",
                                   "-select_streams",
                                   "v",
                                   "-show_entries",
                                   "stream=codec_type,duration,nb_frames,nb_read_packets:stream_disposition="
                                   "attached_pic:stream_tags=DURATION"};
  if (cut_at_sec) {
    // The picture is cut inside: its packets up to the cut are counted, which reads that much of the file.
    args.insert(args.end(), {"-count_packets", "-read_intervals", "%+" + seconds_text(*cut_at_sec)});
  }
  args.push_back("file:" + video_path);
  return args;
}

namespace {

// The check's reader of an ISO file reads the tracks' times, not their sample entries; the delivery report lists
// each stream's codec, rate, channels, size and frame rate from the output's own facts. The probe's reader has them
// wherever it is sure of them; where it is not, the streams go without (the report falls back to the plan's).
void add_stream_details(const std::string& output_path, MediaFacts& output) {
  std::optional<MediaFacts> detailed = media::read_mp4_probe_facts(output_path);
  if (!detailed || detailed->streams.size() != output.streams.size()) return;
  for (std::size_t i = 0; i < output.streams.size(); ++i) {
    media::StreamFacts& stream = output.streams[i];
    const media::StreamFacts& known = detailed->streams[i];
    if (known.kind != stream.kind) return;
    stream.index = known.index;
    stream.codec = known.codec;
    stream.width = known.width;
    stream.height = known.height;
    stream.avg_frame_rate = known.avg_frame_rate;
    stream.channels = known.channels;
    stream.channel_layout = known.channel_layout;
    stream.sample_rate = known.sample_rate;
    stream.language = known.language;
  }
}

const char* kind_name(media::StreamKind kind) {
  switch (kind) {
    case media::StreamKind::Video: return "video";
    case media::StreamKind::Audio: return "audio";
    case media::StreamKind::Subtitle: return "subtitle";
    case media::StreamKind::Attachment: return "attachment";
    case media::StreamKind::Data: return "data";
    case media::StreamKind::Other: break;
  }
  return "other";
}

// Each stream as the output holds it, for the delivery report: only what its reader was told.
ordered_json stream_json(const media::StreamFacts& stream) {
  ordered_json out = {{"kind", kind_name(stream.kind)}};
  if (stream.index) out["index"] = *stream.index;
  if (stream.codec) out["codec"] = utf8::lossy(*stream.codec);
  if (stream.kind == media::StreamKind::Video) {
    if (stream.attached_pic) out["coverArt"] = true;
    if (stream.width && stream.height && *stream.width > 0) {
      out["width"] = *stream.width;
      out["height"] = *stream.height;
    }
    if (auto fps = stream.avg_frame_rate ? media::frame_rate_from_ratio(*stream.avg_frame_rate) : 0.0; fps > 0) {
      out["frameRate"] = std::round(fps * 1000) / 1000;
    }
  }
  if (stream.kind == media::StreamKind::Audio) {
    if (stream.channels && *stream.channels > 0) out["channels"] = *stream.channels;
    if (stream.channel_layout) out["channelLayout"] = utf8::lossy(*stream.channel_layout);
    if (stream.sample_rate && *stream.sample_rate > 0) out["sampleRate"] = *stream.sample_rate;
    // PCM says its depth as bits per sample, a lossless codec as raw bits; a lossy one has none.
    auto bits =
        stream.bits_per_sample && *stream.bits_per_sample > 0 ? stream.bits_per_sample : stream.bits_per_raw_sample;
    if (bits && *bits > 0) out["bitDepth"] = *bits;
  }
  if (stream.language) out["language"] = utf8::lossy(*stream.language);
  return out;
}

}  // namespace

CheckOutcome run_output_check(const std::filesystem::path& ffprobe, const ReplacementOperation& op) {
  return run_output_check(ffprobe, op, op.output.full_path);
}

CheckOutcome run_output_check(const std::filesystem::path& ffprobe, const ReplacementOperation& op,
                              const std::string& output_path) {
  // An ISO base media file (every MP4 or MOV output, most sources) is read in process: starting ffprobe alone
  // takes about as long as a stream copy of a minute of video. ffprobe reads whatever that reader refuses.
  std::string output_refusal, source_refusal;
  std::optional<MediaFacts> output = read_mp4_facts(output_path, std::nullopt, &output_refusal);
  const bool read_in_process = output.has_value();
  std::optional<MediaFacts> source = read_mp4_facts(op.source.video.path, picture_cut_at(op), &source_refusal);
  // The in-process reader leaves a sound track's channels to ffprobe: where the plan makes a track's channels, the
  // output is read by ffprobe, which names them.
  const bool makes_channels = std::any_of(op.audio_tracks.begin(), op.audio_tracks.end(),
                                          [](const AudioTrack& track) { return track.channels.has_value(); });
  if (output && makes_channels) {
    output.reset();
    output_refusal = "the channels of its tracks are named by ffprobe";
  }

  // The source is probed beside the output, each ffprobe on its own core; the check then costs one probe's time.
  std::future<FactsRun> source_run;
  if (!source) {
    TW_DEBUG(log_targets::runner,
             "output check: ffprobe reads the source " + op.source.video.path + " (" + source_refusal + ")");
    source_run = std::async(std::launch::async, [&] {
      return read_facts_with_ffprobe(ffprobe, source_probe_arguments(op.source.video.path, picture_cut_at(op)));
    });
  }
  if (!output) {
    TW_DEBUG(log_targets::runner,
             "output check: ffprobe reads the output " + output_path + " (" + output_refusal + ")");
    FactsRun output_run = read_facts_with_ffprobe(ffprobe, output_probe_arguments(output_path));
    if (!output_run.facts) {
      if (output_run.file_refused) {
        return {CheckOutcome::Status::Failed, {{CheckProblem::Unreadable, 0, 0, output_run.words}}, {}};
      }
      return {CheckOutcome::Status::Unchecked, {}, output_run.words};
    }
    output = std::move(output_run.facts);
  } else if (output->has_timecode && output->timecode.empty() && op.source.video.probe &&
             op.source.video.probe->timecode) {
    // The delivery report tells each output's timecode from these facts: where the reader knows one is there but
    // not its value, ffprobe names it.
    FactsRun named = read_facts_with_ffprobe(ffprobe, output_probe_arguments(output_path));
    if (named.facts) output->timecode = named.facts->timecode;
  }
  if (read_in_process) add_stream_details(output_path, *output);
  if (source_run.valid()) {
    FactsRun source_probe = source_run.get();
    if (source_probe.facts) source = std::move(source_probe.facts);
  }
  return compare_output(op, *output, source);
}

std::string check_failure_text(const CheckOutcome& outcome) {
  std::string text = "Output check: ";
  for (std::size_t i = 0; i < outcome.findings.size(); ++i) {
    if (i > 0) text += "; ";
    text += finding_text(outcome.findings[i]);
  }
  return text;
}

ordered_json check_json(const CheckOutcome& outcome) {
  static constexpr const char* statuses[] = {"passed", "failed", "unchecked"};
  ordered_json description = {{"status", statuses[static_cast<int>(outcome.status)]}};
  ordered_json problems = ordered_json::array();
  for (const auto& finding : outcome.findings) {
    ordered_json problem = {{"code", problem_code(finding.problem)},
                            {"actual", finding.actual},
                            {"expected", finding.expected}};
    if (!finding.detail.empty()) problem["detail"] = utf8::lossy(finding.detail);
    if (finding.track > 0) problem["track"] = finding.track;
    if (!finding.file.empty()) problem["file"] = utf8::lossy(finding.file);
    problems.push_back(std::move(problem));
  }
  description["problems"] = std::move(problems);
  if (!outcome.note.empty()) description["note"] = utf8::lossy(outcome.note);
  if (outcome.facts) {
    const MediaFacts& facts = *outcome.facts;
    ordered_json summary = {{"videoStreams", facts.video_streams},
                            {"audioStreams", facts.audio_streams},
                            {"subtitleStreams", facts.subtitle_streams},
                            {"chapters", facts.chapters},
                            {"hasTimecode", facts.has_timecode}};
    if (!facts.timecode.empty()) summary["timecode"] = utf8::lossy(facts.timecode);
    ordered_json streams = ordered_json::array();
    for (const media::StreamFacts& stream : facts.streams) streams.push_back(stream_json(stream));
    summary["streams"] = std::move(streams);
    description["facts"] = std::move(summary);
  }
  return description;
}

}  // namespace trackweld::execution
