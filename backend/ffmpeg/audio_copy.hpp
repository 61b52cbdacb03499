#pragma once
// Which audio codecs the configured ffmpeg copies into an output container, found by trying.
//
// The container catalogue says what each container should take (its rows' "audio"); an ffmpeg build may still
// refuse one of them (ffmpeg 5.1 refuses FLAC in MP4 and MOV unless told "-strict -2", which we never pass).
// So each codec is tried once per ffmpeg: a tenth of a second of silence encoded by that ffmpeg is muxed with
// "-c:a copy" into the container's muxer, and a refusal there means the planner must transcode instead.
// Samples and answers are kept in memory per tool identity (tools.hpp), so asking again costs nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "ffmpeg/tools.hpp"

namespace trackweld::ffmpeg {

struct AudioCopyArgs {
  std::string container;            // one of audio_copy_containers()
  std::vector<std::string> codecs;  // each one of audio_copy_codecs()
};

// Strict reader of the command's record; a container or codec outside the fixed lists is refused by name
// (throws decode::DecodeError), so no unchecked text reaches a command line or a file name.
AudioCopyArgs decode_audio_copy_args(const nlohmann::json& value);

// The containers the catalogue lists audio codecs for, by the name the plan uses (its extension), in its order:
// mp4 m4v mov mkv webm ts m2ts mts mka.
const std::vector<std::string_view>& audio_copy_containers();
// The codecs (ffprobe's codec_name) a sample can be made of.
const std::vector<std::string_view>& audio_copy_codecs();
// The ffmpeg muxer that writes the container (the catalogue's); none for a name not in audio_copy_containers().
std::optional<std::string_view> muxer_for_container(std::string_view container);

struct CopyTrial {
  enum class Outcome { Copied, Refused, NoSample };
  std::string codec;
  Outcome outcome = Outcome::Copied;
  // Refused: the muxer's complaint (its first line, without ffmpeg's "[muxer @ 0x...]" prefix).
  // NoSample: why no sample could be made (the encoder is missing from this build, usually).
  std::string reason;
};

// Tries each codec (in the order given, duplicates answered once each) with that ffmpeg, using what is cached for
// its identity. Fails with ToolUnavailable when ffmpeg cannot be started, or Io when no scratch folder can be made;
// an encoder or muxer that fails is an outcome, not an error.
Result<std::vector<CopyTrial>> try_audio_copy(const ResolvedTool& ffmpeg, const AudioCopyArgs& args);

// The command's reply: {"refused": [codec...], "reasons": {codec: complaint}, "unsampled": [codec...]}.
// A codec without a sample is not refused: the table holds for it.
nlohmann::ordered_json audio_copy_reply(const std::vector<CopyTrial>& trials);

// Forgets every cached sample and answer (tests).
void forget_audio_copy_trials();

}  // namespace trackweld::ffmpeg
