#include "media/mp4_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "media/codec_config.hpp"

namespace trackweld::media {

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
  bool enabled = false;  // tkhd's flag, which ffprobe reads as the default disposition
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
  std::uint16_t language = 0;  // the media header's
  // What the track's user data holds: its name (the stream's title) and whether anything else is there.
  std::optional<std::string> name;
  bool other_user_data = false;
};

struct Movie {
  bool has_mvhd = false;
  std::uint32_t timescale = 0;
  std::uint64_t duration = 0;
  bool cover_art = false;  // 'covr' in the metadata list, which ffprobe shows as a picture stream
  std::vector<Track> tracks;
  // The tracks named by the last 'chap' reference read, as ffprobe keeps them.
  View chapter_refs;
  std::uint32_t nero_chapters = 0;
};

// Gives the offset just past the duration.
std::size_t read_header_times(const Box& box, std::uint32_t& timescale, std::uint64_t* duration) {
  const std::string what = type_name(box.type);
  const std::uint8_t version = box.payload.u8(0, what);
  if (version > 1) refuse("the box " + what + " has an unknown version");
  const std::size_t at = version == 1 ? 20 : 12;
  timescale = box.payload.u32(at, what);
  if (!duration) return at + (version == 1 ? 12 : 8);
  *duration = version == 1 ? box.payload.u64(at + 4, what) : box.payload.u32(at + 4, what);
  if (*duration == (version == 1 ? std::numeric_limits<std::uint64_t>::max() : 0xffffffffu)) {
    refuse("a track's length is not given");
  }
  return at + (version == 1 ? 12 : 8);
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
        track.language = static_cast<std::uint16_t>(
            box.payload.number(read_header_times(box, track.timescale, &track.duration), 2, "'mdhd'"));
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

// Whether a metadata box lists a cover picture, which ffprobe shows as a picture stream of its own.
bool holds_cover_art(const View& meta) {
  if (meta.size() < 4) return false;
  // A full box in MP4, a plain one in QuickTime: its list starts after the version word when that is zero.
  const View list = meta.u32(0, "'meta'") == 0 ? meta.from(4, "'meta'") : meta;
  bool cover = false;
  each_box(list, "'meta'", [&](const Box& part) {
    if (part.type != fourcc("ilst")) return;
    each_box(part.payload, "'ilst'", [&](const Box& item) {
      if (item.type == fourcc("covr")) cover = true;
    });
  });
  return cover;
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
        track.enabled = (box.payload.u8(3, "'tkhd'") & 1) != 0;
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
      case fourcc("udta"):
        each_box(box.payload, "a track's user data", [&](const Box& data) {
          // A track's metadata list (GStreamer writes its encoder there) is no stream tag to ffprobe; a cover in
          // it is a stream.
          if (data.type == fourcc("meta")) {
            if (holds_cover_art(data.payload)) movie.cover_art = true;
          } else if (data.type == fourcc("name") && !track.name) {
            const std::string_view text = data.payload.bytes();
            track.name = std::string(text.substr(0, text.find('\0')));
          } else {
            track.other_user_data = true;
          }
        });
        break;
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
        // The movie's length, which only a probe reads (all ones where it is not given).
        movie.duration =
            box.payload.u8(0, "'mvhd'") == 1 ? box.payload.u64(24, "'mvhd'") : box.payload.u32(16, "'mvhd'");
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
          if (inner.type == fourcc("meta") && holds_cover_art(inner.payload)) movie.cover_art = true;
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
std::uint64_t track_units(const Track& track, std::uint32_t movie_timescale, bool after_start = false) {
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
  return length;
}

double track_seconds(const Track& track, std::uint32_t movie_timescale, bool after_start = false) {
  return static_cast<double>(track_units(track, movie_timescale, after_start)) / track.timescale;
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
    StreamFacts stream;
    switch (track.kind) {
      case Kind::Picture:
        stream.kind = StreamKind::Video;
        stream.duration_sec = track_seconds(track, movie.timescale);
        stream.start_sec = static_cast<double>(leading_empty_edits(track, movie.timescale)) / track.timescale;
        // Only the first picture's packets are ever asked for; counting up to a cut reads the tables through.
        if (std::none_of(facts.streams.begin(), facts.streams.end(),
                         [](const StreamFacts& seen) { return seen.kind == StreamKind::Video; })) {
          stream.packets = count_until_sec ? packets_until(track, *count_until_sec, file_size) : track.samples;
        } else {
          stream.packets = track.samples;
        }
        break;
      case Kind::Sound:
        stream.kind = StreamKind::Audio;
        stream.is_default = track.enabled;
        stream.duration_sec = track_seconds(track, movie.timescale);
        stream.start_sec = static_cast<double>(leading_empty_edits(track, movie.timescale)) / track.timescale;
        stream.end_sec = *stream.start_sec + track_seconds(track, movie.timescale, true);
        break;
      case Kind::Text: stream.kind = StreamKind::Subtitle; break;
      case Kind::Timecode:
        stream.kind = StreamKind::Data;
        stream.codec_tag = "tmcd";
        break;
    }
    facts.streams.push_back(std::move(stream));
  }
  summarise(facts);
  return facts;
}

// ffprobe's rate: the fraction in its lowest terms, which must fit in 32 bits (ffmpeg approximates one that does
// not).
std::string exact_rate(std::uint64_t numerator, std::uint64_t denominator) {
  if (numerator == 0 || denominator == 0) refuse("a picture track has no frame rate");
  const std::uint64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
  if (numerator > limit || denominator > limit) refuse("a frame rate is approximated by ffprobe");
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

// The sample entry's boxes, after its fixed fields (which depend on the entry's kind and, for sound, version).
View entry_boxes(const Track& track) {
  std::size_t fixed = 0;
  if (track.kind == Kind::Picture) {
    fixed = 78;
  } else {
    const std::uint32_t version = static_cast<std::uint32_t>(track.description.number(8, 2, "a sound entry"));
    if (version > 2) refuse("a sound entry has an unknown version");
    fixed = version == 0 ? 28 : version == 1 ? 44 : 64;
  }
  return track.description.from(fixed, "a sample entry");
}

std::optional<View> entry_box(const Track& track, Fourcc type) {
  std::optional<View> found;
  each_box(entry_boxes(track), "a sample entry", [&](const Box& box) {
    if (box.type == type && !found) found = box.payload;
  });
  return found;
}

std::uint64_t data_size(const Track& track) {
  if (track.sample_size > 0) return std::uint64_t{track.sample_size} * track.sample_count;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < track.sample_count; ++i) total += track.sizes.u32(std::size_t{i} * 4, "'stsz'");
  return total;
}

// A bit rate as ffprobe works it out: the samples' bytes over the media header's length (edits left aside), which
// must be the samples' own total time.
std::uint64_t samples_bit_rate(const Track& track) {
  std::uint64_t timed = 0;
  for (std::uint32_t i = 0; i < track.times.count; ++i)
    timed += std::uint64_t{track.times.u32(i, 0)} * track.times.u32(i, 4);
  if (track.duration == 0 || timed != track.duration) refuse("a track's header and samples give two lengths");
  const __int128 bits = static_cast<__int128>(data_size(track)) * 8 * track.timescale;
  return static_cast<std::uint64_t>(bits / track.duration);
}

std::optional<std::string> language_of(std::uint16_t code) {
  // ISO 639-2/T packed in three five-bit letters; QuickTime's "unspecified" is none; below 0x400, QuickTime's own
  // numbers, which ffmpeg maps its way.
  if (code == 0x7fff) return std::nullopt;
  if (code < 0x400) refuse("a track's language is a QuickTime number");
  std::string letters(3, ' ');
  for (int i = 2; i >= 0; --i) {
    letters[static_cast<std::size_t>(i)] = static_cast<char>(0x60 + (code & 0x1f));
    code = static_cast<std::uint16_t>(code >> 5);
  }
  return letters;
}

void add_picture_details(const Track& track, StreamFacts& stream) {
  if (track.format != fourcc("avc1") && track.format != fourcc("avc3")) {
    refuse("a picture of format " + type_name(track.format) + " is named by ffprobe");
  }
  auto avcc = entry_box(track, fourcc("avcC"));
  if (!avcc) refuse("an H.264 track has no configuration");
  auto config = avc_config(avcc->bytes());
  if (!config) refuse("an H.264 configuration is read by ffprobe");
  stream.codec = "h264";
  stream.profile = config->profile;
  stream.pixel_format = config->pixel_format;
  stream.width = config->width;
  stream.height = config->height;
  // The average over every sample's time; the base rate where all samples (but perhaps the last) last alike, which
  // is where ffprobe takes it from the table rather than estimating it from the first packets.
  std::uint64_t timed = 0;
  for (std::uint32_t i = 0; i < track.times.count; ++i)
    timed += std::uint64_t{track.times.u32(i, 0)} * track.times.u32(i, 4);
  stream.avg_frame_rate = exact_rate(std::uint64_t{track.timescale} * track.samples, timed);
  const bool even = track.times.count == 1 || (track.times.count == 2 && track.times.u32(1, 0) == 1);
  if (!even) refuse("ffprobe estimates the base rate of a picture whose frames last unevenly");
  stream.r_frame_rate = exact_rate(track.timescale, track.times.u32(0, 4));
  stream.bit_rate = samples_bit_rate(track);
}

void add_sound_details(const Track& track, StreamFacts& stream) {
  if (track.format != fourcc("mp4a")) refuse("sound of format " + type_name(track.format) + " is named by ffprobe");
  // QuickTime keeps the description inside a 'wave' box of the entry.
  auto esds = entry_box(track, fourcc("esds"));
  if (!esds) {
    if (auto wave = entry_box(track, fourcc("wave"))) {
      each_box(*wave, "'wave'", [&](const Box& box) {
        if (box.type == fourcc("esds") && !esds) esds = box.payload;
      });
    }
  }
  if (!esds) refuse("an MPEG-4 sound track has no description");
  auto config = esds_config(esds->bytes());
  if (!config) refuse("an MPEG-4 sound description is read by ffprobe");
  stream.codec = config->codec;
  stream.sample_rate = config->sample_rate;
  stream.channels = config->channels;
  stream.channel_layout = config->channel_layout;
  stream.bit_rate = samples_bit_rate(track);
}

// The rest of what a probe record needs, or a refusal wherever ffprobe might say otherwise.
void add_probe_details(const Movie& movie, std::uint64_t file_size, MediaFacts& facts) {
  if (movie.cover_art) refuse("cover art is read by ffprobe");
  if (facts.streams.size() != movie.tracks.size()) refuse("a chapter track is read by ffprobe");
  if (facts.has_timecode && facts.timecode.empty()) refuse("the timecode's value is read by ffprobe");
  constexpr std::uint64_t all_ones = 0xffffffffu;
  if (movie.duration == 0 || movie.duration == all_ones ||
      movie.duration == std::numeric_limits<std::uint64_t>::max()) {
    refuse("the movie's length is not given");
  }
  // The container's length in microseconds, as ffprobe keeps it and prints it ("%f").
  const std::int64_t micros = rescale(static_cast<std::int64_t>(std::min<std::uint64_t>(movie.duration, 1ull << 62)),
                                      1'000'000, movie.timescale);
  if (micros <= 0) refuse("the movie is shorter than a microsecond");
  // ffprobe gives the movie header's length; a track running past it is where it might not.
  for (const Track& track : movie.tracks) {
    if (track_seconds(track, movie.timescale) * 1e6 > static_cast<double>(micros) + 1) {
      refuse("a track runs past the movie's length");
    }
  }
  facts.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
  facts.duration_sec = static_cast<double>(micros) / 1e6;
  facts.bit_rate = static_cast<std::uint64_t>(static_cast<double>(file_size) * 8.0 * 1e6 / static_cast<double>(micros));
  std::size_t timecode_tracks = 0;
  for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
    const Track& track = movie.tracks[i];
    StreamFacts& stream = facts.streams[i];
    stream.index = static_cast<std::uint32_t>(i);
    // ffprobe takes a track's name for its title in some files and not in others (an MP4 by ffmpeg keeps one that
    // ffprobe does not show).
    if (track.other_user_data || track.name) refuse("a track's user data is read by ffprobe");
    // Only sound and subtitles carry their language into a record.
    if (track.kind == Kind::Sound || track.kind == Kind::Text) stream.language = language_of(track.language);
    switch (track.kind) {
      case Kind::Picture: add_picture_details(track, stream); break;
      case Kind::Sound: add_sound_details(track, stream); break;
      case Kind::Text:
        if (track.format != fourcc("tx3g") && track.format != fourcc("text")) {
          refuse("text of format " + type_name(track.format) + " is named by ffprobe");
        }
        stream.codec = "mov_text";
        break;
      case Kind::Timecode:
        ++timecode_tracks;
        stream.timecode = facts.timecode;
        break;
    }
  }
  if (facts.has_timecode && timecode_tracks != 1) refuse("several timecode tracks are read by ffprobe");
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

// A regular file, opened without waiting (a named pipe put at the path would hold an ordinary open for good).
class FileSource final : public Source {
 public:
  explicit FileSource(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
    if (fd_ < 0) refuse("the file cannot be opened");
    struct stat info{};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd_);
      refuse("not a regular file");
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }
  std::string read(std::uint64_t at, std::size_t count) override {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) refuse("the file cannot be read");
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  }

 private:
  int fd_;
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

MediaFacts facts_with_timecode(const Movie& movie, Source& source, MediaFacts facts) {
  if (facts.has_timecode) {
    try {
      facts.timecode = timecode_value(movie, source);
    } catch (const Refusal&) {
      // The facts stand without the value; whoever needs it asks ffprobe.
    }
  }
  return facts;
}

template <class Read>
std::optional<MediaFacts> refusing(std::string* why_not, Read&& read) {
  try {
    return read();
  } catch (const Refusal& refusal) {
    if (why_not) *why_not = refusal.why;
  } catch (const std::bad_alloc&) {
    if (why_not) *why_not = "out of memory";
  }
  return std::nullopt;
}

std::optional<MediaFacts> read_facts(Source& source, std::optional<double> count_until_sec, std::string* why_not) {
  return refusing(why_not, [&] {
    std::string moov = movie_box(source);
    Movie movie = read_movie(View(moov));
    return facts_with_timecode(movie, source, facts_of(movie, count_until_sec, source.size()));
  });
}

std::optional<MediaFacts> read_probe_facts(Source& source, std::string* why_not) {
  return refusing(why_not, [&] {
    std::string moov = movie_box(source);
    Movie movie = read_movie(View(moov));
    MediaFacts facts = facts_with_timecode(movie, source, facts_of(movie, std::nullopt, source.size()));
    add_probe_details(movie, source.size(), facts);
    return facts;
  });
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

std::optional<MediaFacts> read_mp4_probe_facts(const std::filesystem::path& file, std::string* why_not) {
  try {
    FileSource source(file);
    return read_probe_facts(source, why_not);
  } catch (const Refusal& refusal) {
    if (why_not) *why_not = refusal.why;
    return std::nullopt;
  }
}

std::optional<MediaFacts> mp4_probe_facts_of_bytes(std::string_view file, std::string* why_not) {
  MemorySource source(file);
  return read_probe_facts(source, why_not);
}

}  // namespace trackweld::media
