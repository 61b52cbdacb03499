// The ISO base media reader on movies built box by box: a small well-formed one, then the same with one box
// broken the way a damaged or hostile file breaks it. Each broken one is refused (the output check then asks
// ffprobe) without reading past a box, looping on a count or allocating by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/mp4_facts.hpp"

namespace trackweld {
namespace {

using media::mp4_facts_of_bytes;

std::string be32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}
std::string be64(std::uint64_t value) {
  return be32(static_cast<std::uint32_t>(value >> 32)) + be32(static_cast<std::uint32_t>(value));
}
std::string box(const std::string& type, const std::string& payload) {
  return be32(static_cast<std::uint32_t>(payload.size() + 8)) + type + payload;
}
std::string full(std::uint32_t version_and_flags = 0) { return be32(version_and_flags); }

// One picture track of 25 four-byte samples at 25 per second, its media data behind the movie box.
struct Movie {
  std::string ftyp = box("ftyp", "isom" + be32(0x200) + "isom");
  std::string mvhd = box("mvhd", full() + be32(0) + be32(0) + be32(1000) + be32(1000) + std::string(80, '\0'));
  std::string tkhd = box("tkhd", full() + be32(0) + be32(0) + be32(1) + std::string(68, '\0'));
  std::string edts;
  std::string mdhd = box("mdhd", full() + be32(0) + be32(0) + be32(25) + be32(25) + be32(0));
  std::string hdlr = box("hdlr", full() + be32(0) + "vide" + std::string(13, '\0'));
  std::string stsd = box("stsd", full() + be32(1) + box("avc1", std::string(78, '\0')));
  std::string stts = box("stts", full() + be32(1) + be32(25) + be32(1));
  std::string stsc = box("stsc", full() + be32(1) + be32(1) + be32(25) + be32(1));
  std::string stsz = box("stsz", full() + be32(4) + be32(25));
  std::string chunk_count = be32(1);
  std::string in_movie;  // more boxes inside the movie box
  std::string at_end;    // more boxes after the media data
  std::uint64_t media_bytes = 100;

  std::string moov(std::uint32_t chunk_offset) const {
    std::string stco = box("stco", full() + chunk_count + be32(chunk_offset));
    std::string dinf = box("dinf", box("dref", full() + be32(1) + box("url ", full(1))));
    std::string minf = box("minf", dinf + box("stbl", stsd + stts + stsc + stsz + stco));
    std::string trak = box("trak", tkhd + edts + box("mdia", mdhd + hdlr + minf));
    return box("moov", mvhd + trak + in_movie);
  }
  std::string file() const {
    const std::size_t front = ftyp.size() + moov(0).size();
    return ftyp + moov(static_cast<std::uint32_t>(front + 8)) + box("mdat", std::string(media_bytes, 'x')) + at_end;
  }
};

// Writes a 32-bit value over the first box of that type's size field, or `shift` bytes after it.
std::string patched(std::string file, const std::string& type, std::uint32_t value, std::size_t shift = 0) {
  const auto at = file.find(type);
  EXPECT_NE(at, std::string::npos) << type;
  file.replace(at - 4 + shift, 4, be32(value));
  return file;
}

TEST(Mp4FactsBoxes, AWellFormedMovieGivesItsPicture) {
  const std::string file = Movie{}.file();
  std::string why_not;
  auto facts = mp4_facts_of_bytes(file, std::nullopt, &why_not);
  ASSERT_TRUE(facts) << why_not;
  EXPECT_EQ(facts->video_streams, 1u);
  EXPECT_EQ(facts->audio_streams, 0u);
  EXPECT_DOUBLE_EQ(*facts->video_sec, 1.0);
  EXPECT_EQ(facts->video_packets, 25u);
  // Up to half a second: the pictures at 0, 0.04, ... 0.48 s.
  EXPECT_EQ(mp4_facts_of_bytes(file, 0.5)->video_packets, 13u);
  // The media data cut after ten pictures: the header still says 25, a counted span stops at the cut.
  const std::string cut = file.substr(0, file.size() - 60);
  EXPECT_EQ(mp4_facts_of_bytes(cut, std::nullopt)->video_packets, 25u);
  EXPECT_EQ(mp4_facts_of_bytes(cut, 5.0)->video_packets, 10u);
}

TEST(Mp4FactsBoxes, ABrokenMovieIsRefusedWithAReason) {
  const std::string good = Movie{}.file();
  const std::string moov_type = "moov";
  struct Case {
    std::string name;
    std::function<std::string()> make;
    std::optional<double> count_until = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"empty file", [] { return std::string(); }},
      {"fewer bytes than a box header", [] { return std::string("\0\0\0\x10", 4) + "fty"; }},
      {"not ISO base media (Matroska's header)",
       [] { return std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81") + std::string(40, '\0'); }},
      {"movie box larger than the file",
       [&] { return patched(good, "moov", static_cast<std::uint32_t>(good.size())); }},
      {"box smaller than its header", [&] { return patched(good, "moov", 4); }},
      {"64-bit size beyond the file",
       [] {
         Movie movie;
         movie.ftyp = be32(1) + "ftyp" + be64(std::uint64_t{1} << 62) + "isom";
         return movie.file();
       }},
      {"track larger than the movie box", [&] { return patched(good, "trak", 1u << 20); }},
      {"no movie box", [] { return box("ftyp", "isom") + box("mdat", std::string(50, 'x')); }},
      {"media data to the end of the file, no movie box",
       [] { return box("ftyp", "isom") + be32(0) + "mdat" + "xxxx"; }},
      {"time table counting four billion entries",
       [] {
         Movie movie;
         movie.stts = box("stts", full() + be32(0xffffffff) + be32(25) + be32(1));
         return movie.file();
       }},
      {"size table counting four billion sizes",
       [] {
         Movie movie;
         movie.stsz = box("stsz", full() + be32(0) + be32(0xffffffff));
         return movie.file();
       }},
      {"four billion one-byte samples counted up to a cut",
       [] {
         Movie movie;
         movie.stts = box("stts", full() + be32(1) + be32(0xffffffff) + be32(0));
         movie.stsz = box("stsz", full() + be32(1) + be32(0xffffffff));
         movie.stsc = box("stsc", full() + be32(1) + be32(1) + be32(0xffffffff) + be32(1));
         return movie.file();
       },
       1.0},
      {"chunk table counting four billion chunks",
       [] {
         Movie movie;
         movie.chunk_count = be32(0xffffffff);
         return movie.file();
       }},
      {"samples in no chunk",
       [] {
         Movie movie;
         movie.chunk_count = be32(0);
         return movie.file();
       }},
      {"chunk run starting at chunk 0",
       [] {
         Movie movie;
         movie.stsc = box("stsc", full() + be32(1) + be32(0) + be32(25) + be32(1));
         return movie.file();
       }},
      {"times and sizes counting different samples",
       [] {
         Movie movie;
         movie.stts = box("stts", full() + be32(1) + be32(24) + be32(1));
         return movie.file();
       }},
      {"no sample description",
       [] {
         Movie movie;
         movie.stsd = box("stsd", full() + be32(0));
         return movie.file();
       }},
      {"a track of a kind the reader does not know",
       [] {
         Movie movie;
         movie.hdlr = box("hdlr", full() + be32(0) + "hint" + std::string(13, '\0'));
         return movie.file();
       }},
      {"an edit of no length",
       [] {
         Movie movie;
         movie.edts = box("edts", box("elst", full() + be32(1) + be32(0) + be32(0) + be32(0x10000)));
         return movie.file();
       }},
      {"an edit list counting more edits than it holds",
       [] {
         Movie movie;
         movie.edts = box("edts", box("elst", full() + be32(1000) + be32(1000) + be32(0) + be32(0x10000)));
         return movie.file();
       }},
      {"samples kept in another file",
       [] {
         Movie movie;
         std::string file = movie.file();
         return patched(file, "url ", 0, 8);  // the data reference's flags: not this file
       }},
      {"fragments after the movie",
       [] {
         Movie movie;
         movie.at_end = box("moof", box("mfhd", full() + be32(1)));
         return movie.file();
       }},
      {"movie extends into fragments",
       [] {
         Movie movie;
         movie.in_movie = box("mvex", box("trex", std::string(24, '\0')));
         return movie.file();
       }},
      {"two movie boxes",
       [] {
         Movie movie;
         std::string file = movie.file();
         return file + box("moov", "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why_not;
    EXPECT_FALSE(mp4_facts_of_bytes(c.make(), c.count_until, &why_not));
    EXPECT_FALSE(why_not.empty());
  }
}

TEST(Mp4FactsBoxes, BoxesTheReaderDoesNotNeedChangeNothing) {
  // Ten thousand containers nested in the movie box, and a chapter list that counts more than it holds.
  Movie movie;
  constexpr std::uint32_t depth = 10000;
  std::string nested;
  for (std::uint32_t i = 0; i < depth; ++i) nested += be32(8 * (depth - i) + 8) + "udta";
  nested += box("free", "");
  movie.in_movie = nested + box("udta", box("chpl", full(0x01000000) + be32(0) + std::string(1, '\xff') + be64(0)));
  std::string why_not;
  auto facts = mp4_facts_of_bytes(movie.file(), std::nullopt, &why_not);
  ASSERT_TRUE(facts) << why_not;
  EXPECT_EQ(facts->video_packets, 25u);
  EXPECT_EQ(facts->chapters, 0u);
}

}  // namespace
}  // namespace trackweld
