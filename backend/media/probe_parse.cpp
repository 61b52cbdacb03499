// The probe records, made from a file's facts. Anything unknown falls back to the field's default instead of
// failing the probe; only a file without the stream the record describes fails it.
#include <cmath>
#include <cstdint>

#include "media/ffprobe_facts.hpp"
#include "media/probe.hpp"

namespace trackweld::media {

namespace {

bool is_timecode_track(const StreamFacts& stream) { return stream.codec_tag == "tmcd" || stream.codec == "timecode"; }

void count_streams(const MediaFacts& facts, VideoProbe& probe) {
  for (const auto& stream : facts.streams) {
    if (stream.kind == StreamKind::Subtitle) probe.has_subtitles = true;
    if (stream.kind == StreamKind::Attachment) ++probe.attachment_streams;
    if (stream.kind == StreamKind::Data) {
      probe.has_data_streams = true;
      if (!is_timecode_track(stream)) ++probe.non_timecode_data_streams;
    }
    if (stream.attached_pic) ++probe.attached_pics;
  }
}

std::vector<SubtitleStream> subtitle_streams_of(const MediaFacts& facts) {
  std::vector<SubtitleStream> subtitles;
  for (const auto& stream : facts.streams) {
    if (stream.kind != StreamKind::Subtitle) continue;
    subtitles.push_back({stream.codec.value_or("unknown"), stream.language, stream.title, stream.index});
  }
  return subtitles;
}

std::vector<AudioStream> audio_streams_of(const MediaFacts& facts) {
  std::vector<AudioStream> audio;
  for (const auto& stream : facts.streams) {
    if (stream.kind != StreamKind::Audio) continue;
    audio.push_back({stream.codec.value_or("unknown"), stream.channels, stream.language, stream.title});
  }
  return audio;
}

std::vector<Attachment> attachments_of(const MediaFacts& facts) {
  std::vector<Attachment> attachments;
  for (const auto& stream : facts.streams) {
    if (stream.kind == StreamKind::Attachment) attachments.push_back({stream.filename, stream.mimetype});
  }
  return attachments;
}

// A length that is no number or below zero is unknown; the container's first, then the stream's.
double length_of(const MediaFacts& facts, const StreamFacts& stream) {
  for (const auto& length : {facts.duration_sec, stream.duration_sec}) {
    if (length && std::isfinite(*length) && *length >= 0) return *length;
  }
  return 0;
}

bool rates_differ(double a, double b, double tolerance) { return std::abs(a - b) > tolerance * a; }

bool streams_listed(const nlohmann::json& report) {
  return report.is_object() && report.contains("streams") && report["streams"].is_array();
}

}  // namespace

std::optional<bool> variable_frame_rate_of(const StreamFacts& video) {
  // The container's base rate against the measured average: a file cut to a variable frame rate (a timestamps
  // file, a phone's recording) has an average below its base rate. Unknown when either is missing or zero.
  if (!video.r_frame_rate || !video.avg_frame_rate) return std::nullopt;
  const double base_rate = frame_rate_from_ratio(*video.r_frame_rate);
  const double average_rate = frame_rate_from_ratio(*video.avg_frame_rate);
  if (base_rate <= 0 || average_rate <= 0) return std::nullopt;
  if (rates_differ(base_rate, average_rate, 1e-6)) return true;
  // Matroska gives both rates from the track's default frame duration, even where the timestamps vary; the
  // statistics tags, when the muxer wrote them, tell the real average (within a frame's rounding).
  if (video.tagged_frames && *video.tagged_frames >= 2 && video.tagged_duration_sec && *video.tagged_duration_sec > 0) {
    const double measured = static_cast<double>(*video.tagged_frames) / *video.tagged_duration_sec;
    return rates_differ(base_rate, measured, 0.02);
  }
  return false;
}

Result<VideoProbe> video_probe_of(const MediaFacts& facts) {
  const StreamFacts* video = chosen_video_stream(facts);
  if (!video) return fail(probe_error(ProbeCode::NoVideoStream, "no video stream found in file"));

  VideoProbe probe;
  probe.duration_sec = length_of(facts, *video);
  probe.video_codec = video->codec.value_or("unknown");
  if (video->profile && !video->profile->empty() && *video->profile != "unknown") {
    probe.video_codec_profile = video->profile;
  }
  if (const StreamFacts* audio = first_audio_stream(facts)) probe.audio_codec = audio->codec;
  if (video->avg_frame_rate) probe.fps = frame_rate_from_ratio(*video->avg_frame_rate);
  probe.width = video->width.value_or(0);
  probe.height = video->height.value_or(0);
  probe.pixel_format = video->pixel_format.value_or("unknown");
  probe.has_chapters = facts.chapters > 0;
  count_streams(facts, probe);
  if (!facts.timecode.empty()) probe.timecode = facts.timecode;
  probe.bit_rate = video->bit_rate ? video->bit_rate : facts.bit_rate;
  probe.format_name = facts.format_name;
  probe.subtitle_streams = subtitle_streams_of(facts);
  probe.attachments = attachments_of(facts);
  probe.variable_frame_rate = variable_frame_rate_of(*video);
  probe.audio_streams = audio_streams_of(facts);
  return probe;
}

Result<AudioProbe> audio_probe_of(const MediaFacts& facts) {
  const StreamFacts* audio = first_audio_stream(facts);
  if (!audio) return fail(probe_error(ProbeCode::NoAudioStream, "no audio stream found in file"));

  AudioProbe probe;
  probe.duration_sec = length_of(facts, *audio);
  probe.codec = audio->codec.value_or("unknown");
  probe.sample_rate = audio->sample_rate.value_or(0);
  if (probe.codec.starts_with("pcm_")) {
    auto bits = audio->bits_per_sample ? audio->bits_per_sample : audio->bits_per_coded_sample;
    if (bits && *bits != 0) probe.bit_depth = bits;
  }
  probe.channels = audio->channels.value_or(0);
  probe.channel_layout = audio->channel_layout;
  probe.bit_rate = audio->bit_rate ? audio->bit_rate : facts.bit_rate;
  probe.format_name = facts.format_name;
  return probe;
}

Result<VideoProbe> parse_video_probe(const nlohmann::json& report) {
  if (!streams_listed(report)) {
    return fail(probe_error(ProbeCode::NotMedia, "ffprobe output has no 'streams' array"));
  }
  return video_probe_of(media_facts_from_report(report));
}

Result<AudioProbe> parse_audio_probe(const nlohmann::json& report) {
  if (!streams_listed(report)) {
    return fail(probe_error(ProbeCode::NotMedia, "ffprobe output has no 'streams' array"));
  }
  return audio_probe_of(media_facts_from_report(report));
}

}  // namespace trackweld::media
