#include "execution/mp4_facts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace trackweld::execution {

namespace {

using Fourcc = std::uint32_t;

constexpr Fourcc fourcc(const char (&name)[5]) {
  return static_cast<Fourcc>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<Fourcc>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<Fourcc>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<Fourcc>(static_cast<unsigned char>(name[3]));
}

// A two-hour film's movie box holds a few megabytes of tables; one far larger is read by ffprobe instead.
constexpr std::uint64_t max_movie_box = 64u << 20;
// Past this many boxes at the top of a file (a fragmented movie has one pair per fragment) ffprobe reads it.
constexpr int max_top_level_boxes = 4096;
constexpr std::size_t max_tracks = 1024;
// The packets counted one by one up to a cut: a day of pictures at 120 frames per second is ten million.
constexpr std::uint64_t max_counted_samples = std::uint64_t{1} << 26;

struct Refusal {
  std::string why;
};

[[noreturn]] void refuse(std::string why) { throw Refusal{std::move(why)}; }

std::string type_name(Fourcc type) {
  std::string name = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto c = static_cast<char>((type >> shift) & 0xff);
    name += c >= 0x20 && c < 0x7f ? c : '?';
  }
  return name + "'";
}

// Bytes of one box, every read checked against its end.
class View {
 public:
  View() = default;
  explicit View(std::string_view bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  std::string_view bytes() const { return bytes_; }

  std::uint64_t number(std::size_t at, std::size_t width, std::string_view what) const {
    if (at > bytes_.size() || width > bytes_.size() - at) refuse(std::string(what) + " is cut short");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[at + i]);
    return value;
  }
  std::uint8_t u8(std::size_t at, std::string_view what) const {
    return static_cast<std::uint8_t>(number(at, 1, what));
  }
  std::uint32_t u32(std::size_t at, std::string_view what) const {
    return static_cast<std::uint32_t>(number(at, 4, what));
  }
  std::uint64_t u64(std::size_t at, std::string_view what) const { return number(at, 8, what); }

  View from(std::size_t at, std::string_view what) const {
    if (at > bytes_.size()) refuse(std::string(what) + " is cut short");
    return View(bytes_.substr(at));
  }

 private:
  std::string_view bytes_;
};

struct Box {
  Fourcc type;
  View payload;
};

// The boxes of a container's payload, in order. A box reaching past its container, or smaller than its own
// header, refuses the file; fewer than eight bytes left over end the list (QuickTime closes some lists with a
// zero word).
template <class Visit>
void each_box(View container, std::string_view where, Visit&& visit) {
  std::size_t at = 0;
  while (container.size() - at >= 8) {
    std::uint64_t size = container.u32(at, where);
    const Fourcc type = container.u32(at + 4, where);
    std::size_t header = 8;
    if (size == 1) {
      size = container.u64(at + 8, where);
      header = 16;
    } else if (size == 0) {
      size = container.size() - at;
    }
    if (size < header || size > container.size() - at) {
      refuse("the box " + type_name(type) + " does not fit in " + std::string(where));
    }
    visit(Box{type, View(container.bytes().substr(at + header, static_cast<std::size_t>(size - header)))});
    at += static_cast<std::size_t>(size);
  }
}

// A run of fixed-size entries after a full box's header and a 32-bit count.
struct Table {
  bool present = false;
  std::uint32_t count = 0;
  View entries;
  std::size_t width = 0;

  std::uint32_t u32(std::uint64_t entry, std::size_t field) const {
    return entries.u32(static_cast<std::size_t>(entry) * width + field, "a table");
  }
  std::uint64_t u64(std::uint64_t entry, std::size_t field) const {
    return entries.u64(static_cast<std::size_t>(entry) * width + field, "a table");
  }
};

Table table(const Box& box, std::size_t count_at, std::size_t width, Table& slot) {
  if (slot.present) refuse("a track has two " + type_name(box.type) + " boxes");
  Table read;
  read.present = true;
  read.count = box.payload.u32(count_at, type_name(box.type));
  read.entries = box.payload.from(count_at + 4, type_name(box.type));
  read.width = width;
  // Every entry must be in the box: a count is never trusted beyond the bytes that hold it.
  if (static_cast<std::uint64_t>(read.count) * width > read.entries.size()) {
    refuse("the box " + type_name(box.type) + " holds fewer entries than it counts");
  }
  return read;
}

enum class Kind { Picture, Sound, Text, Timecode };

struct Track {
  std::uint32_t id = 0;
  bool has_tkhd = false;
  bool has_mdhd = false;
  Fourcc handler = 0;
  Fourcc format = 0;       // the sample description's
  View description;        // its payload
  bool has_description = false;
  std::uint32_t timescale = 0;
  std::uint64_t duration = 0;
  Table edits;             // elst
  int edits_version = 0;
  Table times;             // stts
  Table offsets;           // ctts
  Table chunk_runs;        // stsc
  Table chunks;            // stco or co64
  bool has_sizes = false;  // stsz
  std::uint32_t sample_size = 0;
  std::uint32_t sample_count = 0;
  View sizes;
  Kind kind = Kind::Picture;
  std::uint64_t samples = 0;  // stts's total
};

struct Movie {
  bool has_mvhd = false;
  std::uint32_t timescale = 0;
  std::vector<Track> tracks;
  // The tracks named by the last 'chap' reference read, as ffprobe keeps them.
  View chapter_refs;
  std::uint32_t nero_chapters = 0;
};

void read_header_times(const Box& box, std::uint32_t& timescale, std::uint64_t* duration) {
  const std::string what = type_name(box.type);
  const std::uint8_t version = box.payload.u8(0, what);
  if (version > 1) refuse("the box " + what + " has an unknown version");
  const std::size_t at = version == 1 ? 20 : 12;
  timescale = box.payload.u32(at, what);
  if (!duration) return;
  *duration = version == 1 ? box.payload.u64(at + 4, what) : box.payload.u32(at + 4, what);
  if (*duration == (version == 1 ? std::numeric_limits<std::uint64_t>::max() : 0xffffffffu)) {
    refuse("a track's length is not given");
  }
}

void read_sample_tables(const Box& stbl, Track& track) {
  each_box(stbl.payload, "a sample table", [&](const Box& box) {
    switch (box.type) {
      case fourcc("stsd"): {
        if (track.has_description) refuse("a track has two sample descriptions");
        track.has_description = true;
        if (box.payload.u32(4, "'stsd'") != 1) refuse("a track has other than one sample description");
        int seen = 0;
        each_box(box.payload.from(8, "'stsd'"), "'stsd'", [&](const Box& entry) {
          if (seen++ > 0) return;
          track.format = entry.type;
          track.description = entry.payload;
        });
        if (seen != 1) refuse("a sample description is missing");
        break;
      }
      case fourcc("stts"): track.times = table(box, 4, 8, track.times); break;
      case fourcc("ctts"): track.offsets = table(box, 4, 8, track.offsets); break;
      case fourcc("stsc"): track.chunk_runs = table(box, 4, 12, track.chunk_runs); break;
      case fourcc("stco"): track.chunks = table(box, 4, 4, track.chunks); break;
      case fourcc("co64"): track.chunks = table(box, 4, 8, track.chunks); break;
      case fourcc("stsz"): {
        if (track.has_sizes) refuse("a track has two sample size boxes");
        track.has_sizes = true;
        track.sample_size = box.payload.u32(4, "'stsz'");
        track.sample_count = box.payload.u32(8, "'stsz'");
        track.sizes = box.payload.from(12, "'stsz'");
        if (track.sample_size == 0 && std::uint64_t{track.sample_count} * 4 > track.sizes.size()) {
          refuse("the box 'stsz' holds fewer sizes than it counts");
        }
        break;
      }
      case fourcc("stz2"): refuse("compact sample sizes are read by ffprobe");
      default: break;
    }
  });
}

void read_media(const Box& mdia, Track& track) {
  each_box(mdia.payload, "a track's media", [&](const Box& box) {
    switch (box.type) {
      case fourcc("mdhd"):
        if (track.has_mdhd) refuse("a track has two media headers");
        track.has_mdhd = true;
        read_header_times(box, track.timescale, &track.duration);
        break;
      case fourcc("hdlr"):
        if (track.handler != 0) refuse("a track has two handlers");
        track.handler = box.payload.u32(8, "'hdlr'");
        if (track.handler == 0) refuse("a track's handler is blank");
        break;
      case fourcc("minf"):
        each_box(box.payload, "a track's media information", [&](const Box& inner) {
          if (inner.type == fourcc("stbl")) {
            read_sample_tables(inner, track);
          } else if (inner.type == fourcc("dinf")) {
            each_box(inner.payload, "'dinf'", [&](const Box& dref) {
              if (dref.type != fourcc("dref")) return;
              // Samples kept in another file are where ffprobe follows the reference, not this reader.
              each_box(dref.payload.from(8, "'dref'"), "'dref'", [&](const Box& entry) {
                if ((entry.payload.u32(0, "a data reference") & 1) == 0) refuse("the samples are in another file");
              });
            });
          }
        });
        break;
      default: break;
    }
  });
}

Track read_track(const Box& trak, Movie& movie) {
  Track track;
  each_box(trak.payload, "a track", [&](const Box& box) {
    switch (box.type) {
      case fourcc("tkhd"): {
        if (track.has_tkhd) refuse("a track has two headers");
        track.has_tkhd = true;
        const std::uint8_t version = box.payload.u8(0, "'tkhd'");
        track.id = box.payload.u32(version == 1 ? 20 : 12, "'tkhd'");
        break;
      }
      case fourcc("tref"):
        each_box(box.payload, "'tref'", [&](const Box& reference) {
          if (reference.type == fourcc("chap")) movie.chapter_refs = reference.payload;
        });
        break;
      case fourcc("edts"):
        each_box(box.payload, "'edts'", [&](const Box& elst) {
          if (elst.type != fourcc("elst")) return;
          track.edits_version = elst.payload.u8(0, "'elst'");
          if (track.edits_version > 1) refuse("an edit list has an unknown version");
          track.edits = table(elst, 4, track.edits_version == 1 ? 20 : 12, track.edits);
        });
        break;
      case fourcc("mdia"): read_media(box, track); break;
      default: break;
    }
  });
  return track;
}

// Chapters as ffprobe reads Nero's list: the count it would create, by its own arithmetic on the box's size.
std::uint32_t nero_chapters(const View& chpl) {
  std::int64_t left = static_cast<std::int64_t>(chpl.size()) - 5;
  if (left < 0) return 0;
  const std::uint8_t version = chpl.u8(0, "'chpl'");
  std::size_t at = version ? 8 : 4;
  const std::uint8_t listed = chpl.u8(at++, "'chpl'");
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < listed; ++i) {
    if (left < 9 || at + 9 > chpl.size()) break;
    const std::uint8_t title = chpl.u8(at + 8, "'chpl'");
    left -= 9 + title;
    if (left < 0) break;
    at += 9 + title;
    ++count;
  }
  return count;
}

Movie read_movie(View moov) {
  Movie movie;
  each_box(moov, "the movie box", [&](const Box& box) {
    switch (box.type) {
      case fourcc("mvhd"):
        if (movie.has_mvhd) refuse("the movie has two headers");
        movie.has_mvhd = true;
        read_header_times(box, movie.timescale, nullptr);
        break;
      case fourcc("trak"):
        if (movie.tracks.size() == max_tracks) refuse("the movie has too many tracks");
        movie.tracks.push_back(read_track(box, movie));
        break;
      case fourcc("mvex"): refuse("the movie is fragmented");
      case fourcc("cmov"): refuse("the movie box is compressed");
      case fourcc("udta"):
        each_box(box.payload, "'udta'", [&](const Box& inner) {
          if (inner.type == fourcc("chpl")) movie.nero_chapters = nero_chapters(inner.payload);
        });
        break;
      default: break;
    }
  });
  return movie;
}

// What ffprobe makes of a track: the handler names its kind; a text track is known by its sample
// description (3GPP timed text, QuickTime text, CEA-608 captions).
Kind kind_of(const Track& track) {
  switch (track.handler) {
    case fourcc("vide"): return Kind::Picture;
    case fourcc("soun"): return Kind::Sound;
    case fourcc("subp"):
    case fourcc("clcp"): return Kind::Text;
    default: break;
  }
  if (track.format == fourcc("tmcd")) return Kind::Timecode;
  if (track.format == fourcc("tx3g") || track.format == fourcc("text") || track.format == fourcc("c608")) {
    return Kind::Text;
  }
  refuse("a track of kind " + type_name(track.handler) + "/" + type_name(track.format) + " is read by ffprobe");
}

void check_track(Track& track) {
  if (!track.has_tkhd || !track.has_mdhd || track.handler == 0 || !track.has_description) {
    refuse("a track lacks a header, a handler or a sample description");
  }
  if (track.timescale == 0) refuse("a track has no time scale");
  for (std::uint32_t i = 0; i < track.times.count; ++i) {
    track.samples += track.times.u32(i, 0);
    // Deltas past 2^31 are negative corrections some writers store; ffprobe clips them.
    if (track.times.u32(i, 4) > 0x7fffffffu) refuse("a sample lasts less than nothing");
  }
  if (!track.has_sizes && track.samples > 0) refuse("a track has no sample sizes");
  if (track.samples != track.sample_count) refuse("a track's times and sizes count different samples");
  if (track.sample_count == 0) return;
  if (track.chunk_runs.count == 0 || track.chunks.count == 0) refuse("a track's samples are in no chunk");
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < track.chunk_runs.count; ++i) {
    const std::uint32_t first = track.chunk_runs.u32(i, 0);
    if (first <= previous || first > track.chunks.count || track.chunk_runs.u32(i, 4) == 0) {
      refuse("a track's chunk table is out of order");
    }
    previous = first;
  }
}

// a * b / c rounded to the nearest, halves away from zero.
std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) {
  const __int128 product = static_cast<__int128>(a) * b;
  const __int128 half = c / 2;
  const __int128 result = product >= 0 ? (product + half) / c : -((-product + half) / c);
  if (result > std::numeric_limits<std::int64_t>::max() || result < std::numeric_limits<std::int64_t>::min()) {
    refuse("a time is out of range");
  }
  return static_cast<std::int64_t>(result);
}

// The empty edits in front of a track's media (a later start), in the track's time scale.
std::int64_t leading_empty_edits(const Track& track, std::uint32_t movie_timescale) {
  std::int64_t empty = 0;
  if (track.sample_count == 0) return 0;
  for (std::uint32_t i = 0; i < track.edits.count; ++i) {
    const bool wide = track.edits_version == 1;
    const std::int64_t media_time =
        wide ? static_cast<std::int64_t>(track.edits.u64(i, 8)) : static_cast<std::int32_t>(track.edits.u32(i, 4));
    if (media_time != -1) break;
    const std::uint64_t span = wide ? track.edits.u64(i, 0) : track.edits.u32(i, 0);
    if (span > std::numeric_limits<std::int64_t>::max()) refuse("an edit list has an edit ffprobe reads its own way");
    const std::int64_t scaled = rescale(static_cast<std::int64_t>(span), track.timescale, movie_timescale);
    if (scaled > std::numeric_limits<std::int64_t>::max() - empty) refuse("an edit list lasts too long");
    empty += scaled;
  }
  return empty;
}

// A track's own length as ffprobe gives it: the media header's, shortened to the samples' total time and
// to the edit list's (without its leading empty edits when after_start: the length from the track's start).
double track_seconds(const Track& track, std::uint32_t movie_timescale, bool after_start = false) {
  std::uint64_t length = track.duration;
  std::uint64_t timed = 0;
  for (std::uint32_t i = 0; i < track.times.count; ++i) {
    const std::uint64_t run = std::uint64_t{track.times.u32(i, 0)} * track.times.u32(i, 4);
    if (run > std::numeric_limits<std::int64_t>::max() - timed) refuse("a track's samples last too long");
    timed += run;
  }
  if (timed > 0) length = std::min(length, timed);
  if (track.edits.count > 0 && track.sample_count > 0) {
    std::int64_t edited = 0;
    for (std::uint32_t i = 0; i < track.edits.count; ++i) {
      const bool wide = track.edits_version == 1;
      const std::uint64_t span = wide ? track.edits.u64(i, 0) : track.edits.u32(i, 0);
      const std::int64_t media_time =
          wide ? static_cast<std::int64_t>(track.edits.u64(i, 8)) : static_cast<std::int32_t>(track.edits.u32(i, 4));
      if (span == 0 || span > std::numeric_limits<std::int64_t>::max() || media_time < -1) {
        refuse("an edit list has an edit ffprobe reads its own way");
      }
      const std::int64_t scaled = rescale(static_cast<std::int64_t>(span), track.timescale, movie_timescale);
      if (scaled > std::numeric_limits<std::int64_t>::max() - edited) refuse("an edit list lasts too long");
      edited += scaled;
    }
    if (after_start) edited -= leading_empty_edits(track, movie_timescale);
    length = std::min(length, static_cast<std::uint64_t>(std::max<std::int64_t>(edited, 0)));
  }
  return static_cast<double>(length) / track.timescale;
}

// Whether ffprobe names a timecode for a 'tmcd' track: one sample, and a frame rate it accepts.
bool gives_timecode(const Track& track) {
  if (track.sample_count == 0 || track.chunks.count == 0) return false;
  const View& entry = track.description;  // 8 bytes of sample entry, then the timecode's own fields
  if (entry.size() <= 8 + 16) return false;
  const std::uint32_t flags = entry.u32(8 + 4, "'tmcd'");
  const auto rate = static_cast<std::int32_t>(entry.u32(8 + 8, "'tmcd'"));
  const auto frame = static_cast<std::int32_t>(entry.u32(8 + 12, "'tmcd'"));
  if (rate <= 0 || frame <= 0) return false;
  const std::int64_t fps = (std::int64_t{rate} + frame / 2) / frame;
  if (fps <= 0 || fps > std::numeric_limits<std::int32_t>::max()) return false;
  return (flags & 1) == 0 || fps % 30 == 0;
}

// The packets ffprobe reads of a picture track from its first one until one whose presentation time is at
// least until_sec later; a packet that starts past the end of the file ends the reading.
std::uint64_t packets_until(const Track& track, double until_sec, std::uint64_t file_size) {
  if (!std::isfinite(until_sec) || until_sec < 0 || until_sec > 1e9) refuse("the span to count is not a time");
  if (track.sample_count > max_counted_samples) refuse("too many packets to count one by one");
  const std::int64_t span_us = std::llround(until_sec * 1e6);

  std::uint32_t time_run = 0, time_left = track.times.count > 0 ? track.times.u32(0, 0) : 0;
  std::uint32_t offset_run = 0, offset_left = track.offsets.count > 0 ? track.offsets.u32(0, 0) : 0;
  std::uint32_t chunk_run = 0;
  std::uint64_t chunk = 0, in_chunk = 0, position = 0;
  const bool wide_chunks = track.chunks.width == 8;
  std::int64_t dts = 0, first_pts = 0;
  std::uint64_t counted = 0;

  for (std::uint64_t sample = 0; sample < track.sample_count; ++sample) {
    while (in_chunk == 0) {
      if (chunk == track.chunks.count) return counted;
      while (chunk_run + 1 < track.chunk_runs.count && track.chunk_runs.u32(chunk_run + 1, 0) <= chunk + 1) {
        ++chunk_run;
      }
      in_chunk = track.chunk_runs.u32(chunk_run, 4);
      position = wide_chunks ? track.chunks.u64(chunk, 0) : track.chunks.u32(chunk, 0);
      ++chunk;
    }
    const std::uint32_t size =
        track.sample_size > 0 ? track.sample_size : track.sizes.u32(static_cast<std::size_t>(sample) * 4, "'stsz'");
    if (position >= file_size) return counted;
    position += size;
    --in_chunk;

    while (time_left == 0) {
      if (++time_run >= track.times.count) refuse("a track's times run out");
      time_left = track.times.u32(time_run, 0);
    }
    std::int64_t pts = dts;
    if (track.offsets.count > 0) {
      // Samples past the composition offsets' last run are shown as they are decoded, as ffprobe has it.
      while (offset_left == 0 && offset_run + 1 < track.offsets.count) offset_left = track.offsets.u32(++offset_run, 0);
      if (offset_left > 0) {
        pts += static_cast<std::int32_t>(track.offsets.u32(offset_run, 4));
        --offset_left;
      }
    }
    if (sample == 0) first_pts = pts;
    if (rescale(pts - first_pts, 1'000'000, track.timescale) >= span_us) return counted;
    ++counted;
    dts += track.times.u32(time_run, 4);
    --time_left;
  }
  return counted;
}

MediaFacts facts_of(Movie& movie, std::optional<double> count_until_sec, std::uint64_t file_size) {
  if (!movie.has_mvhd || movie.timescale == 0) refuse("the movie has no header");
  if (movie.tracks.empty()) refuse("the movie has no tracks");
  for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
    check_track(movie.tracks[i]);
    movie.tracks[i].kind = kind_of(movie.tracks[i]);
    for (std::size_t j = 0; j < i; ++j) {
      if (movie.tracks[j].id == movie.tracks[i].id) refuse("two tracks share a number");
    }
  }

  // A track named for chapters is no stream of its own: a picture one is chapter art, any other holds the
  // chapters' titles, one sample each.
  std::vector<bool> chapter_track(movie.tracks.size(), false);
  std::uint32_t chapters = movie.nero_chapters;
  for (std::size_t at = 0; at + 4 <= movie.chapter_refs.size(); at += 4) {
    const std::uint32_t id = movie.chapter_refs.u32(at, "'chap'");
    for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
      if (movie.tracks[i].id != id) continue;
      chapter_track[i] = true;
      if (movie.tracks[i].kind != Kind::Picture) chapters = std::max(chapters, movie.tracks[i].sample_count);
      break;
    }
  }

  MediaFacts facts;
  facts.chapters = chapters;
  for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
    const Track& track = movie.tracks[i];
    if (track.format == fourcc("tmcd") && gives_timecode(track)) facts.has_timecode = true;
    if (chapter_track[i]) continue;
    switch (track.kind) {
      case Kind::Picture:
        if (facts.video_streams++ > 0) break;
        facts.video_sec = track_seconds(track, movie.timescale);
        facts.video_start_sec = static_cast<double>(leading_empty_edits(track, movie.timescale)) / track.timescale;
        facts.video_packets = count_until_sec ? packets_until(track, *count_until_sec, file_size) : track.samples;
        break;
      case Kind::Sound:
        if (facts.audio_streams++ == 0) facts.audio_sec = track_seconds(track, movie.timescale);
        facts.audio_ends_sec.push_back(static_cast<double>(leading_empty_edits(track, movie.timescale)) /
                                           track.timescale +
                                       track_seconds(track, movie.timescale, true));
        break;
      case Kind::Text: ++facts.subtitle_streams; break;
      case Kind::Timecode: break;
    }
  }
  return facts;
}

// Where the reader takes the file's bytes from.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `count` bytes from `at`, which the caller keeps inside the file.
  virtual std::string read(std::uint64_t at, std::size_t count) = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t at, std::size_t count) override {
    return std::string(bytes_.substr(static_cast<std::size_t>(at), count));
  }

 private:
  std::string_view bytes_;
};

class FileSource final : public Source {
 public:
  explicit FileSource(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (!in_) refuse("the file cannot be opened");
    in_.seekg(0, std::ios::end);
    const auto end = in_.tellg();
    if (end < 0) refuse("the file's size cannot be read");
    size_ = static_cast<std::uint64_t>(end);
  }
  std::uint64_t size() const override { return size_; }
  std::string read(std::uint64_t at, std::size_t count) override {
    std::string bytes(count, '\0');
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(bytes.data(), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(in_.gcount()) != count) refuse("the file cannot be read");
    return bytes;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

bool opens_iso_media(Fourcc type) {
  switch (type) {
    case fourcc("ftyp"):
    case fourcc("moov"):
    case fourcc("mdat"):
    case fourcc("free"):
    case fourcc("skip"):
    case fourcc("wide"):
    case fourcc("pnot"): return true;
    default: return false;
  }
}

// Walks the file's top-level boxes (the media data is stepped over, never read) and returns the movie box's
// payload.
std::string movie_box(Source& source) {
  const std::uint64_t size = source.size();
  std::uint64_t at = 0;
  std::optional<std::string> moov;
  for (int boxes = 0; at < size; ++boxes) {
    if (boxes == max_top_level_boxes) refuse("the file has too many boxes");
    if (size - at < 8) break;  // a few stray bytes at the end
    const std::string header_bytes = source.read(at, static_cast<std::size_t>(std::min<std::uint64_t>(16, size - at)));
    const View header(header_bytes);
    std::uint64_t box_size = header.u32(0, "a box header");
    const Fourcc type = header.u32(4, "a box header");
    std::uint64_t header_size = 8;
    if (boxes == 0 && !opens_iso_media(type)) refuse("not an ISO base media file");
    if (box_size == 1) {
      box_size = header.u64(8, "a box header");
      header_size = 16;
    } else if (box_size == 0) {
      box_size = size - at;
    }
    if (box_size < header_size) refuse("the box " + type_name(type) + " is smaller than its header");
    if (type == fourcc("moof") || type == fourcc("mfra") || type == fourcc("sidx") || type == fourcc("styp")) {
      refuse("the movie is fragmented");
    }
    const bool cut_short = box_size > size - at;
    if (type == fourcc("moov")) {
      if (moov) refuse("the file has two movie boxes");
      if (cut_short) refuse("the movie box is cut short");
      if (box_size - header_size > max_movie_box) refuse("the movie box is too large");
      moov = source.read(at + header_size, static_cast<std::size_t>(box_size - header_size));
    }
    // A media data box cut short, as a cut-off download leaves it, ends the file; ffprobe reads the movie
    // box in front of it all the same.
    if (cut_short) break;
    at += box_size;
  }
  if (!moov) refuse("the file has no movie box");
  return std::move(*moov);
}

// A frame number as ffprobe writes a timecode: HH:MM:SS:FF, ";" before the frames when they drop (two frame
// numbers skipped each minute but every tenth, per 30 frames a second), the hours kept under 24 when the entry
// says so.
std::string timecode_string(std::uint32_t frame_number, std::uint32_t fps, std::uint32_t flags) {
  const bool drops = (flags & 1) != 0;
  std::uint64_t frames = frame_number;
  if (drops) {
    const std::uint64_t dropped = fps / 30 * 2, per_ten_minutes = fps / 30 * 17982;
    const std::uint64_t tens = frames / per_ten_minutes, rest = frames % per_ten_minutes;
    frames += 9 * dropped * tens + (rest < dropped ? 0 : dropped * ((rest - dropped) / (per_ten_minutes / 10)));
  }
  std::uint64_t hours = frames / (std::uint64_t{fps} * 3600);
  if (flags & 2) hours %= 24;
  auto two_digits = [](std::uint64_t value) {
    std::string digits = std::to_string(value);
    return digits.size() < 2 ? "0" + digits : digits;
  };
  return two_digits(hours) + ":" + two_digits(frames / (std::uint64_t{fps} * 60) % 60) + ":" +
         two_digits(frames / fps % 60) + (drops ? ";" : ":") + two_digits(frames % fps);
}

// The value ffprobe names for the movie's timecode: the first sample of its one timecode track, a frame number.
// Empty wherever that is not sure: more than one such track, a frame count that is not the rounded rate (ffprobe
// rescales those), a rate outside two-digit frames, an edit into the track, a sample outside the file. Only these
// four bytes of the media data are read.
std::string timecode_value(const Movie& movie, Source& source) {
  const Track* found = nullptr;
  for (const auto& track : movie.tracks) {
    if (track.format != fourcc("tmcd") || !gives_timecode(track)) continue;
    if (found) return {};
    found = &track;
  }
  if (!found) return {};
  const Track& track = *found;
  const View& entry = track.description;
  if (entry.size() < 8 + 17) return {};
  const std::uint32_t flags = entry.u32(8 + 4, "'tmcd'");
  const std::uint32_t rate = entry.u32(8 + 8, "'tmcd'"), frame = entry.u32(8 + 12, "'tmcd'");
  const std::uint64_t fps = (std::uint64_t{rate} + frame / 2) / frame;
  if (fps <= 10 || fps > 100 || entry.u8(8 + 16, "'tmcd'") != fps) return {};
  for (std::uint32_t i = 0; i < track.edits.count; ++i) {
    const bool wide = track.edits_version == 1;
    const std::int64_t media_time =
        wide ? static_cast<std::int64_t>(track.edits.u64(i, 8)) : static_cast<std::int32_t>(track.edits.u32(i, 4));
    if (media_time > 0) return {};
  }
  if (track.chunk_runs.count == 0 || track.chunk_runs.u32(0, 0) != 1 || track.chunk_runs.u32(0, 4) == 0) return {};
  const std::uint64_t at = track.chunks.width == 8 ? track.chunks.u64(0, 0) : track.chunks.u32(0, 0);
  const std::uint32_t size = track.sample_size > 0 ? track.sample_size : track.sizes.u32(0, "'stsz'");
  if (size < 4 || at > source.size() || source.size() - at < 4) return {};
  const std::string sample = source.read(at, 4);
  const std::uint32_t frame_number = View(sample).u32(0, "a timecode sample");
  if (frame_number > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return {};
  return timecode_string(frame_number, static_cast<std::uint32_t>(fps), flags);
}

std::optional<MediaFacts> read_facts(Source& source, std::optional<double> count_until_sec, std::string* why_not) {
  try {
    std::string moov = movie_box(source);
    Movie movie = read_movie(View(moov));
    MediaFacts facts = facts_of(movie, count_until_sec, source.size());
    if (facts.has_timecode) {
      try {
        facts.timecode = timecode_value(movie, source);
      } catch (const Refusal&) {
        // The facts stand without the value; whoever needs it asks ffprobe.
      }
    }
    return facts;
  } catch (const Refusal& refusal) {
    if (why_not) *why_not = refusal.why;
  } catch (const std::bad_alloc&) {
    if (why_not) *why_not = "out of memory";
  }
  return std::nullopt;
}

}  // namespace

std::optional<MediaFacts> read_mp4_facts(const std::filesystem::path& file, std::optional<double> count_until_sec,
                                         std::string* why_not) {
  try {
    FileSource source(file);
    return read_facts(source, count_until_sec, why_not);
  } catch (const Refusal& refusal) {
    if (why_not) *why_not = refusal.why;
    return std::nullopt;
  }
}

std::optional<MediaFacts> mp4_facts_of_bytes(std::string_view file, std::optional<double> count_until_sec,
                                             std::string* why_not) {
  MemorySource source(file);
  return read_facts(source, count_until_sec, why_not);
}

}  // namespace trackweld::execution
