#pragma once
// What each container TrackWeld reads or writes is and takes, as the one data file says
// (ui/src/state/rules/media/containers.json, compiled into the program and read once here; the UI bundles the
// same file). The argument builder takes the muxer and the title tag from it, the output check what a container
// has a place for, the audio copy check its containers and muxers, the plan decoder the names, the file dialogs
// the extensions.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trackweld::ffmpeg {

// Which zone a container's files go to: a video, or an audio to put into one.
enum class MediaKind { Video, Audio };

// What becomes of a subtitle stream: copied when the container copies its codec (`copy_all`: every codec not in
// `not_copied`), else a text subtitle is converted to `text_to` (none: dropped), and any other is dropped.
struct SubtitleRules {
  bool copy_all = false;
  std::vector<std::string> copy;
  std::vector<std::string> not_copied;
  std::optional<std::string> text_to;  // ffmpeg's encoder name ("mov_text", "srt", "webvtt")
};

// The language code a track is tagged with: ISO 639-2/T or /B, with the container's own exceptions (MOV writes
// only what its QuickTime table has: some languages as /T, one spelled its own way, a few not at all).
struct LanguageCodes {
  enum class Style { Terminology, Bibliographic };
  Style style = Style::Terminology;
  std::vector<std::string> terminology;           // two-letter codes written as 639-2/T all the same
  std::map<std::string, std::string> spelled;     // two-letter code → the code written
  std::vector<std::string> untaggable;            // languages the container cannot tag
};

// Picture codecs copied as they are: only these (when `only` is set), or all but `refused`.
struct VideoLimits {
  std::optional<std::vector<std::string>> only;
  std::vector<std::string> refused;
};

// The audio codecs (ffprobe's codec_name) a container takes as they are, and what a refused one is transcoded to.
struct AudioCopyRules {
  std::vector<std::string> copy;
  std::string transcode_to;
  std::optional<std::string> pcm_transcode_to;  // for PCM codecs, where it differs
};

// What a container an output is written in holds.
struct OutputRules {
  bool muxer_named = false;                // "-f <muxer>" is written; otherwise the extension picks the muxer
  std::vector<std::string> muxer_options;  // after "-f <muxer>"
  bool keeps_its_own = false;              // an output in its source's own container keeps every stream as is
  SubtitleRules subtitles;
  bool attachments = false;
  bool chapters = false;
  bool timecode = false;
  LanguageCodes language_codes;
  std::string title_tag;  // the stream tag a track's title is written as ("title", or "handler_name")
  bool keeps_title = false;
  bool default_flag = false;               // the "default" disposition survives
  // "trackFlags": the dispositions of a track for the visually impaired ("audioDescription") and of a commentary
  // ("commentary") that the container carries.
  bool audio_description_flag = false;
  bool commentary_flag = false;
  bool negative_offset_by_edit = false;    // a copied track can drop its beginning (an edit list)
  VideoLimits video;
};

struct ContainerInfo {
  std::string name;  // as the plan and the audio copy check name it
  MediaKind kind = MediaKind::Video;
  std::vector<std::string> extensions;  // lowercase, without the dot
  std::vector<std::string> demuxers;    // ffprobe's format_name parts its files are read with
  std::optional<std::string> muxer;     // the ffmpeg muxer that writes it; none for a container only read
  std::optional<AudioCopyRules> audio;  // with a muxer
  std::optional<OutputRules> output;    // every video container

  // The "-f" arguments the argument builder writes for an output in it: none where the extension picks the muxer.
  std::vector<std::string> format_args() const;
};

struct SubtitleKinds {
  std::vector<std::string> text;
  std::vector<std::string> bitmap;
};

class ContainerCatalogue {
 public:
  ContainerCatalogue(std::vector<ContainerInfo> containers, SubtitleKinds subtitle_kinds);

  // In the data file's order.
  const std::vector<ContainerInfo>& containers() const { return containers_; }
  const SubtitleKinds& subtitle_kinds() const { return subtitle_kinds_; }
  const ContainerInfo* find(std::string_view name) const;
  // A container an output may be written in (a video container), by its plan name; none for any other text.
  const ContainerInfo* output_named(std::string_view name) const;
  const std::vector<const ContainerInfo*>& outputs() const { return outputs_; }
  // The extensions of a zone's files, in the file's order.
  std::vector<std::string> extensions(MediaKind kind) const;

 private:
  std::vector<ContainerInfo> containers_;
  SubtitleKinds subtitle_kinds_;
  std::vector<const ContainerInfo*> outputs_;
};

// Reads a catalogue strictly (bounded, no key twice, no key it does not know, every field a row of its kind needs,
// no name or extension twice); throws decode::DecodeError saying where.
ContainerCatalogue decode_container_catalogue(std::string_view text);

// The catalogue compiled into the program, read on first use.
const ContainerCatalogue& container_catalogue();
// Its text as compiled in (ui/src/state/rules/media/containers.json at build time).
std::string_view embedded_container_catalogue_text();

}  // namespace trackweld::ffmpeg
