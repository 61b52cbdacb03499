#include "execution/ffmpeg_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace trackweld::execution {

namespace {

void append(std::vector<std::string>& args, std::initializer_list<std::string> entries) {
  args.insert(args.end(), entries);
}

void append_video_mapping(std::vector<std::string>& args, const ReplacementOperation& op) {
  if (const auto* re_encode = std::get_if<VideoReEncode>(&op.video_action)) {
    std::string stop_mode = re_encode->pad_mode == PadMode::Black ? "add:color=black" : "clone";
    // A length that is not a number or below zero never reaches ffmpeg as such ("nan" is refused).
    double pad_sec = std::isfinite(re_encode->pad_sec) && re_encode->pad_sec > 0 ? re_encode->pad_sec : 0.0;
    append(args, {"-filter_complex",
                  "[0:v]tpad=stop_mode=" + stop_mode + ":stop_duration=" + seconds_text(pad_sec) + "[outv]", "-map",
                  "[outv]"});
  } else {
    append(args, {"-map", "0:v?"});
  }
}

// The video's other streams. Without a stream plan every subtitle stream is mapped and copied (what the output
// takes of MP4/MOV sources into MP4/MOV); with one, exactly the subtitle streams it keeps, each by its place among
// the video's subtitles, then its attachments (fonts) and data streams when it keeps them. Stream metadata
// (language, title) goes with each mapped stream.
void append_stream_mapping(std::vector<std::string>& args, const ReplacementOperation& op) {
  if (!op.stream_plan) {
    append(args, {"-map", "0:s?"});
    // A Matroska source written back as Matroska needs no plan, but its fonts are streams of their own that
    // "-map" must name, or the styled subtitles lose them: a container that holds attachments gets them.
    if (op.output.container->output->attachments) append(args, {"-map", "0:t?"});
    return;
  }
  for (const auto& subtitle : op.stream_plan->subtitles) {
    if (subtitle.action != SubtitleAction::Drop) append(args, {"-map", "0:s:" + std::to_string(subtitle.index)});
  }
  if (op.stream_plan->copy_attachments) append(args, {"-map", "0:t?"});
  if (op.stream_plan->copy_data_streams) append(args, {"-map", "0:d?"});
}

void append_subtitle_codecs(std::vector<std::string>& args, const ReplacementOperation& op) {
  if (!op.stream_plan) {
    append(args, {"-c:s", "copy"});
    return;
  }
  std::uint32_t kept = 0;
  for (const auto& subtitle : op.stream_plan->subtitles) {
    if (subtitle.action == SubtitleAction::Drop) continue;
    append(args, {"-c:s:" + std::to_string(kept++),
                  subtitle.action == SubtitleAction::Convert ? subtitle.codec : std::string("copy")});
  }
  if (op.stream_plan->copy_data_streams) append(args, {"-c:d", "copy"});
}

// specifier: "" for the one audio stream of a plain operation, ":i" for output audio stream i.
void append_audio_codec(std::vector<std::string>& args, const AudioAction& action, const std::string& specifier) {
  const auto* transcode = std::get_if<AudioTranscode>(&action);
  if (!transcode) {
    append(args, {"-c:a" + specifier, "copy"});
  } else if (transcode->codec == "flac") {
    append(args, {"-c:a" + specifier, "flac"});
  } else {
    // ffmpeg's own Opus encoder is experimental; libopus is the one that needs no "-strict".
    append(args, {"-c:a" + specifier, transcode->codec == "opus" ? "libopus" : transcode->codec, "-b:a" + specifier,
                  std::to_string(transcode->bitrate_kbps) + "k"});
  }
}

// A track whose channels are made by a filter, or which is conformed, takes its offset at the end of its filters.
bool offset_in_filter(const AudioTrack& track) { return track.speed || track.channels; }

bool joins_stems(const AudioTrack& track) { return track.channels && !track.channels->stems.empty(); }

// The inputs after the video, in track order: one per track, or one per stem of a track joining stems. Its offset
// before its "-i": a later start is a time offset on the input ("-itsoffset"), which a copy carries as a start time
// or an empty edit. A beginning to drop is a negative time offset for a copy (an edit list, in MP4 and MOV only: the
// planner sends a copy with one nowhere else) and an input seek for a transcode, which drops exactly that much of the
// decoded sound. A track with filters takes its offset in them instead (see track_filters), where it counts on the
// picture's timeline after its channels and conform.
void append_audio_inputs(std::vector<std::string>& args, const ReplacementOperation& op) {
  for (const auto& track : op.audio_tracks) {
    if (joins_stems(track)) {
      for (const auto& stem : track.channels->stems) append(args, {"-i", stem.path});
      continue;
    }
    if (offset_in_filter(track)) {
      append(args, {"-i", track.audio.path});
      continue;
    }
    const std::string seconds = seconds_text(std::abs(track.offset_ms) / 1000.0);
    if (track.offset_ms > 0) {
      append(args, {"-itsoffset", seconds});
    } else if (track.offset_ms < 0) {
      if (std::holds_alternative<AudioCopy>(track.audio_action)) append(args, {"-itsoffset", "-" + seconds});
      else append(args, {"-ss", seconds});
    }
    append(args, {"-i", track.audio.path});
  }
}

// The ffmpeg input of each track's first file (the video is input 0).
std::vector<std::size_t> first_inputs(const ReplacementOperation& op) {
  std::vector<std::size_t> first;
  std::size_t next = 1;
  for (const auto& track : op.audio_tracks) {
    first.push_back(next);
    next += joins_stems(track) ? track.channels->stems.size() : 1;
  }
  return first;
}

// A track joining stems is the labelled output of its complex graph; any other track is its input's first audio.
void append_audio_mapping(std::vector<std::string>& args, const ReplacementOperation& op) {
  const auto first = first_inputs(op);
  for (std::size_t k = 0; k < op.audio_tracks.size(); ++k) {
    append(args, {"-map", joins_stems(op.audio_tracks[k]) ? "[a" + std::to_string(k) + "]"
                                                          : std::to_string(first[k]) + ":a:0"});
  }
  for (const auto& original : op.original_audio) append(args, {"-map", "0:a:" + std::to_string(original.index)});
}

// Each track's filters: its channels, then its conform, then the gain of a normalised one, in one chain (the gain
// last, so it scales the sound as it is delivered). A track joining stems has its chain in a complex graph of its
// own, from its inputs to its label; any other track's chain is its output stream's filter.
void append_audio_filters(std::vector<std::string>& args, const ReplacementOperation& op) {
  const auto first = first_inputs(op);
  for (std::size_t k = 0; k < op.audio_tracks.size(); ++k) {
    const auto& track = op.audio_tracks[k];
    const std::string chain = track_filters(track, op.speed_conform);
    if (joins_stems(track)) {
      std::string graph;
      for (std::size_t i = 0; i < track.channels->stems.size(); ++i) {
        graph += "[" + std::to_string(first[k] + i) + ":a]";
      }
      append(args, {"-filter_complex", graph + chain + "[a" + std::to_string(k) + "]"});
    } else if (!chain.empty()) {
      append(args, {"-filter:a:" + std::to_string(k), chain});
    }
  }
}

// The track's disposition: default or not, for the visually impaired, a commentary ("0": none of them).
std::string disposition_text(const AudioTrack& track) {
  std::string text;
  auto add = [&text](const char* flag) { text += (text.empty() ? "" : "+") + std::string(flag); };
  if (track.is_default) add("default");
  if (track.audio_description) add("visual_impaired");
  if (track.commentary) add("comment");
  return text.empty() ? "0" : text;
}

// Named streams get a codec each ("-c:a:i"); an unnamed one is the output's only audio stream ("-c:a").
void append_audio_codecs(std::vector<std::string>& args, const ReplacementOperation& op) {
  const bool per_stream = op.names_audio_streams();
  std::size_t i = 0;
  auto specifier = [&] { return per_stream ? ":" + std::to_string(i++) : std::string(); };
  for (const auto& track : op.audio_tracks) append_audio_codec(args, track.audio_action, specifier());
  for (const auto& original : op.original_audio) append_audio_codec(args, original.audio_action, specifier());
}

// The new tracks' language and title; a kept original keeps its own tags, which go with its stream. The title
// goes under the container's title tag: ffmpeg's MP4 and MOV muxer writes no stream title, a track's name there
// is its handler's name, which players list and ffprobe reads back as "handler_name". Exactly the track the
// planner marks is the default; every other audio stream, the originals included, is not.
void append_audio_tags(std::vector<std::string>& args, const ReplacementOperation& op) {
  if (!op.names_audio_streams()) return;
  const std::string title_key = op.output.container->output->title_tag + "=";
  for (std::size_t i = 0; i < op.audio_tracks.size(); ++i) {
    const auto& track = op.audio_tracks[i];
    const std::string specifier = "-metadata:s:a:" + std::to_string(i);
    append(args, {specifier, "language=" + track.language.value_or("und")});
    if (track.title) append(args, {specifier, title_key + *track.title});
  }
  const std::size_t streams = op.audio_tracks.size() + op.original_audio.size();
  for (std::size_t i = 0; i < streams; ++i) {
    append(args, {"-disposition:a:" + std::to_string(i),
                  i < op.audio_tracks.size() ? disposition_text(op.audio_tracks[i]) : std::string("0")});
  }
}

void append_codecs(std::vector<std::string>& args, const ReplacementOperation& op) {
  if (const auto* re_encode = std::get_if<VideoReEncode>(&op.video_action)) {
    append(args, {"-c:v", re_encode->codec, "-preset", re_encode->preset, "-crf", std::to_string(re_encode->crf),
                  "-pix_fmt", "yuv420p"});
  } else {
    append(args, {"-c:v", "copy"});
  }
  append_audio_codecs(args, op);
  append_subtitle_codecs(args, op);
}

// "-shortest" cannot be trusted once the video's subtitles are mapped: ffmpeg then ends the output on
// the subtitle track's timing (a 120 s video whose subtitles end at 115 s came out 115 s long with a
// longer audio, and 110 s long with a 60 s audio). The planner already knows the shorter length, so
// the output is cut at exactly that length; "-shortest" stays only when the length is unknown.
void append_length_limit(std::vector<std::string>& args, const ReplacementOperation& op) {
  if (op.cut_at_sec) {
    append(args, {"-t", seconds_text(*op.cut_at_sec)});
  } else if (op.duration_mode == "shortest") {
    append(args, {"-shortest"});
  }
}

}  // namespace

namespace {

// ffmpeg's channel names of each layout, in its order.
std::vector<std::string_view> layout_names(std::string_view layout) {
  if (layout == "mono") return {"FC"};
  if (layout == "stereo") return {"FL", "FR"};
  if (layout == "5.1") return {"FL", "FR", "FC", "LFE", "BL", "BR"};
  if (layout == "7.1") return {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"};
  return {};
}

std::string offset_filter(std::int32_t offset_ms) {
  if (offset_ms > 0) return "adelay=delays=" + std::to_string(offset_ms) + ":all=1";
  if (offset_ms < 0) return "atrim=start=" + seconds_text(-offset_ms / 1000.0) + ",asetpts=PTS-STARTPTS";
  return {};
}

void add_filter(std::string& chain, const std::string& filter) {
  if (filter.empty()) return;
  if (!chain.empty()) chain += ",";
  chain += filter;
}

}  // namespace

std::string seconds_text(double seconds) {
  // to_chars ignores the process locale: GTK adopts the user's, and under ru_RU or de_DE printf
  // would write "7,500", which ffmpeg refuses as a duration and splits as a filter argument.
  char buffer[512];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
  if (error != std::errc()) return "0.000";
  return std::string(buffer, end);
}

std::string conform_filter(const Speed& speed, SpeedConform mode, std::uint32_t sample_rate, std::int32_t offset_ms) {
  std::string filter;
  if (mode == SpeedConform::KeepPitch) {
    // The tempo is the inverse of the speed: 960/1001 plays a 25 fps dub at the 23.976 fps picture's pace. Twelve
    // decimals put a 2-hour track within nanoseconds of the exact length.
    char buffer[64];
    const double tempo = double(speed.denominator) / double(speed.numerator);
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, tempo, std::chars_format::fixed, 12);
    filter = "rubberband=tempo=" + (error == std::errc() ? std::string(buffer, end) : std::string("1"));
  } else {
    // A rate that both terms divide: the sound resampled to numerator × k Hz, then read as denominator × k Hz, runs
    // exactly numerator/denominator longer (k puts the first rate near the track's own), then back to its rate.
    const std::uint64_t k = std::max<std::uint64_t>(1, (sample_rate + speed.numerator / 2) / speed.numerator);
    filter = "aresample=" + std::to_string(speed.numerator * k) + ",asetrate=" + std::to_string(speed.denominator * k) +
             ",aresample=" + std::to_string(sample_rate);
  }
  // The samples' times counted afresh after the conform, then the offset on the picture's timeline: silence before
  // a later start, the beginning dropped for an earlier one.
  filter += ",asetpts=N/SR/TB";
  add_filter(filter, offset_filter(offset_ms));
  return filter;
}

std::string gain_filter(double gain_db) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, gain_db, std::chars_format::fixed, 2);
  // The volume filter is a plain multiplication (float precision): nothing dynamic about it.
  return "volume=" + (error == std::errc() ? std::string(buffer, end) : std::string("0.00")) + "dB";
}

std::string channels_filter(const TrackChannels& channels) {
  std::string chain;
  if (!channels.stems.empty()) {
    const auto names = layout_names(channels.from);
    std::string map;
    for (std::size_t i = 0; i < names.size(); ++i) {
      map += (i > 0 ? "|" : "") + std::to_string(i) + ".0-" + std::string(names[i]);
    }
    chain = "join=inputs=" + std::to_string(names.size()) + ":channel_layout=" + channels.from + ":map=" + map;
  }
  switch (channels.operation) {
    case ChannelOperation::Keep: break;
    case ChannelOperation::Downmix: {
      // BS.775: each side takes its front, the centre and its surrounds at 1/sqrt(2) (-3 dB); the LFE is left out.
      // "<" normalises a side's gains to a sum of 1: the downmix can never peak above its loudest input sample,
      // and the 5.1 itself is untouched (the downmix is a track of its own).
      const char* gain = "0.707107*";
      std::string left = std::string("c0+") + gain + "c2+" + gain + "c4";
      std::string right = std::string("c1+") + gain + "c2+" + gain + "c5";
      if (channels.from == "7.1") {
        left += std::string("+") + gain + "c6";
        right += std::string("+") + gain + "c7";
      }
      add_filter(chain, "pan=stereo|c0<" + left + "|c1<" + right);
      break;
    }
    case ChannelOperation::DualMono: add_filter(chain, "pan=stereo|c0=c0|c1=c0"); break;
    case ChannelOperation::Pick: {
      std::string map;
      for (std::size_t i = 0; i < channels.pick.size(); ++i) {
        map += (i > 0 ? "|" : "") + std::to_string(channels.pick[i]);
      }
      add_filter(chain, "channelmap=map=" + map + ":channel_layout=" + channels.layout);
      break;
    }
  }
  return chain;
}

std::string track_filters(const AudioTrack& track, SpeedConform mode) {
  std::string chain = track.channels ? channels_filter(*track.channels) : std::string();
  if (track.speed) {
    const std::uint32_t rate =
        track.audio.probe && track.audio.probe->sample_rate ? *track.audio.probe->sample_rate : 48000;
    add_filter(chain, conform_filter(*track.speed, mode, rate, track.offset_ms));
  } else if (track.channels) {
    add_filter(chain, offset_filter(track.offset_ms));
  }
  if (track.gain_db) add_filter(chain, gain_filter(*track.gain_db));
  return chain;
}

std::vector<std::string> build_ffmpeg_args(const ReplacementOperation& op) {
  return build_ffmpeg_args(op, op.output.full_path);
}

std::vector<std::string> build_ffmpeg_args(const ReplacementOperation& op, const std::string& written_to) {
  std::vector<std::string> args = {"-y",        "-hide_banner", "-loglevel", "warning",           "-nostats",
                                   "-progress", "pipe:1",       "-i",        op.source.video.path};
  append_audio_inputs(args, op);
  append_video_mapping(args, op);
  append_audio_mapping(args, op);
  append_stream_mapping(args, op);
  append(args, {"-map_metadata", "0", "-map_chapters", "0"});
  append_audio_filters(args, op);
  append_codecs(args, op);
  append_audio_tags(args, op);
  append_length_limit(args, op);
  // "-f" where the extension alone would pick the wrong muxer or none, with the muxer's options (the
  // catalogue's rows say which and why).
  const auto format = op.output.container->format_args();
  args.insert(args.end(), format.begin(), format.end());
  args.push_back(written_to);
  return args;
}

std::string args_log_text(const std::vector<std::string>& args) {
  std::string text = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"";
    // Escaped the way a debug listing of texts shows them, so a path with a quote stays readable.
    for (char c : args[i]) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\"";
  }
  return text + "]";
}

}  // namespace trackweld::execution
