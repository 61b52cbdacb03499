#pragma once
// The check made on every output that ffmpeg reports as written: ffmpeg exits 0 for an output whose audio
// ends early (a cut-off audio download is copied as far as it goes), so the output is probed and compared
// with what its operation planned. The comparison is a pure function of two files' facts and the operation;
// run_output_check reads them (in process for ISO base media, media/mp4_facts.hpp; else with ffprobe).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/plan.hpp"
#include "media/media_facts.hpp"

namespace trackweld::execution {

using media::MediaFacts;

enum class CheckProblem {
  Unreadable,       // ffprobe could not read the output
  VideoStreams,     // not the source's number of picture streams
  AudioStreams,     // not exactly one audio stream (with new tracks: the tracks and the kept originals)
  AudioShort,       // actual/expected seconds
  AudioLong,
  VideoShort,
  VideoLong,
  VideoPackets,     // fewer packets than the source holds over the same span
  SubtitlesLost,
  ChaptersLost,
  TimecodeLost,     // a copied picture only
  AudioChannels,    // a new track whose channels the plan makes has another count or layout (actual/expected count)
  DefaultTrack,     // an audio stream's default flag is not the plan's (actual/expected 1 or 0)
};

struct CheckFinding {
  CheckProblem problem;
  double actual = 0;    // seconds, packets or streams, by the problem
  double expected = 0;
  std::string detail;   // Unreadable: ffprobe's words; TimecodeLost: the source's timecode; AudioShort/AudioLong
                       // of an output with new tracks: the track's place in the output ("2"), from 1
  // AudioShort/AudioLong of an output with new tracks: the track's place (from 1; 0 for none) and its file's
  // name ("ep01_ru.wav"), so the finding says which file to look at.
  std::uint32_t track = 0;
  std::string file = {};
};

struct CheckOutcome {
  enum class Status { Passed, Failed, Unchecked };
  Status status = Status::Passed;
  std::vector<CheckFinding> findings;  // Failed only
  std::string note;  // Unchecked: why
  // What was read of the file, when it could be read: the delivery report takes its timecode from here rather
  // than probe every output again.
  std::optional<MediaFacts> facts = std::nullopt;
};

// The lengths the operation's ffmpeg arguments produce, in seconds; none where they cannot be known.
struct ExpectedLengths {
  std::optional<double> video_sec;
  std::optional<double> audio_sec;
  // Each new track ("audioTracks"), in output order: its probed length plus its offset (not below 0), cut where
  // the output is; none where its length is not known.
  std::vector<std::optional<double>> track_sec;
};
// source: a probe of the source video's picture streams, when one could be made.
ExpectedLengths expected_lengths(const ReplacementOperation& op, const std::optional<MediaFacts>& source);
// Where a copied picture is cut ("-t"), when the cut falls inside the source's picture; none when the output
// carries all of it.
std::optional<double> picture_cut_at(const ReplacementOperation& op);

// Compares a probe of the output with the operation (and the source's picture, when probed).
CheckOutcome compare_output(const ReplacementOperation& op, const MediaFacts& output,
                            const std::optional<MediaFacts>& source);

// The ffprobe arguments: the output's streams, chapters and format; the source's picture streams, with their
// packets counted up to cut_at_sec when the output carries only that much of them.
std::vector<std::string> output_probe_arguments(const std::string& output_path);
std::vector<std::string> source_probe_arguments(const std::string& video_path, std::optional<double> cut_at_sec);

// Reads the output's facts (and the source picture's beside them) and compares. What the in-process reader
// refuses is probed with that ffprobe: a probe that cannot be made for reasons of the machine (ffprobe
// missing or stopped) leaves the output unchecked; one that ffprobe refuses because of the file fails it.
CheckOutcome run_output_check(const std::filesystem::path& ffprobe, const ReplacementOperation& op);
// The same check of the file at `output_path` (the temporary file ffmpeg wrote, or an output already there).
CheckOutcome run_output_check(const std::filesystem::path& ffprobe, const ReplacementOperation& op,
                              const std::string& output_path);

// "Output check: the audio lasts 2.4 s, 8.0 s expected — the audio file may be cut short" (several findings
// joined with "; ").
std::string check_failure_text(const CheckOutcome& outcome);
// The event's description: {"status": "passed"|"failed"|"unchecked", "problems": [{"code", "actual",
// "expected", "detail"?, "track"?, "file"?}], "note"?, "facts"?: {"videoStreams", "audioStreams",
// "subtitleStreams", "chapters", "hasTimecode", "timecode"?}}; "track" is the new track's place from 1 and
// "file" its file name; "timecode" is the value where the reader names it (ffprobe's tag, or the first sample of
// a 'tmcd' track read in process).
nlohmann::ordered_json check_json(const CheckOutcome& outcome);

}  // namespace trackweld::execution
