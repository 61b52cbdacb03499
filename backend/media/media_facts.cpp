#include "media/media_facts.hpp"

namespace trackweld::media {

const StreamFacts* chosen_video_stream(const MediaFacts& facts) {
  for (const auto& stream : facts.streams) {
    if (stream.kind == StreamKind::Video && !stream.attached_pic) return &stream;
  }
  return nullptr;
}

const StreamFacts* first_audio_stream(const MediaFacts& facts) {
  for (const auto& stream : facts.streams) {
    if (stream.kind == StreamKind::Audio) return &stream;
  }
  return nullptr;
}

void settle_timecode(MediaFacts& facts, const std::string& format_tag) {
  std::vector<const std::string*> candidates;
  if (const StreamFacts* picture = chosen_video_stream(facts)) candidates.push_back(&picture->timecode);
  candidates.push_back(&format_tag);
  for (const auto& stream : facts.streams) candidates.push_back(&stream.timecode);
  for (const std::string* value : candidates) {
    if (value->empty()) continue;
    facts.has_timecode = true;
    if (facts.timecode.empty() && value->size() <= max_timecode_bytes) facts.timecode = *value;
  }
}

void summarise(MediaFacts& facts) {
  facts.video_streams = facts.audio_streams = facts.subtitle_streams = 0;
  facts.video_sec = facts.audio_sec = facts.video_start_sec = std::nullopt;
  facts.video_packets = std::nullopt;
  facts.audio_ends_sec.clear();
  for (const auto& stream : facts.streams) {
    switch (stream.kind) {
      case StreamKind::Video:
        if (stream.attached_pic || facts.video_streams++ > 0) break;
        facts.video_sec = stream.duration_sec ? stream.duration_sec : stream.tagged_duration_sec;
        facts.video_start_sec = stream.start_sec;
        facts.video_packets = stream.packets;
        break;
      case StreamKind::Audio: {
        if (facts.audio_streams++ == 0) {
          facts.audio_sec = stream.duration_sec ? stream.duration_sec : stream.tagged_duration_sec;
        }
        // ffmpeg's Matroska muxer writes as "DURATION" the end of the stream's last block itself.
        std::optional<double> end = stream.end_sec;
        if (!end && stream.duration_sec) end = stream.start_sec.value_or(0) + *stream.duration_sec;
        if (!end) end = stream.tagged_duration_sec;
        facts.audio_ends_sec.push_back(end);
        break;
      }
      case StreamKind::Subtitle: ++facts.subtitle_streams; break;
      default: break;
    }
  }
}

}  // namespace trackweld::media
