// The container catalogue (ui/src/state/rules/media/containers.json) against this machine's ffmpeg: each row's
// muxer exists and, with the "-f" arguments the argument builder writes, makes a file that its demuxers read;
// and what a row says a container holds (subtitles as they are or converted, attachments, chapters, a timecode,
// track titles, the default flag, a negative offset by edit, the picture codecs, MOV's languages) holds or is lost
// exactly as declared. The audio codecs of each row are proved by audio_copy_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "core/json_decode.hpp"
#include "ffmpeg/container_catalogue.hpp"
#include "os/process.hpp"
#include "support/media.hpp"
#include "support/temp_home.hpp"

namespace trackweld::ffmpeg {
namespace {

using namespace trackweld::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

const ContainerCatalogue& catalogue() { return container_catalogue(); }

bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

Json probe(const fs::path& file) {
  auto run = os::run_and_capture(system_ffprobe,
                                 {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                  "-show_chapters", file.string()},
                                 std::chrono::seconds(60));
  const auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) throw std::runtime_error("ffprobe failed: " + captured.stderr_text);
  return Json::parse(captured.stdout_text);
}

std::vector<Json> streams_of(const Json& report, const std::string& type) {
  std::vector<Json> out;
  for (const auto& stream : report.value("streams", Json::array())) {
    if (stream.value("codec_type", "") == type) out.push_back(stream);
  }
  return out;
}

std::optional<double> number(const Json& holder, const char* key) {
  if (!holder.contains(key) || !holder[key].is_string()) return std::nullopt;
  return std::stod(holder[key].get<std::string>());
}

// The encoder a picture or audio codec of the rows is made with here.
std::string encoder_for(const std::string& codec) {
  static const std::map<std::string, std::string> encoders = {
      {"h264", "libx264"}, {"vp8", "libvpx"}, {"vp9", "libvpx-vp9"}, {"aac", "aac"}, {"opus", "libopus"}};
  return encoders.at(codec);
}

// The picture a row's outputs are tested with: H.264 where the row takes it, else the first codec it takes.
std::string picture_codec(const ContainerInfo& row) {
  const auto& video = row.output->video;
  if (!video.only) return "h264";
  return video.only->front();
}

// Every shared source once, in one folder for the suite.
class ContainerCatalogueRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    const fs::path& dir = folder_->path();
    for (const char* codec : {"h264", "vp8", "vp9"}) {
      // 3 s with a timecode and two chapters, as a Matroska file (which holds every codec above).
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3", "-f", "ffmetadata", "-i",
                  write_chapters().string(), "-map", "0:v", "-map_chapters", "1", "-c:v", encoder_for(codec),
                  "-timecode", "01:00:00:00", (dir / (std::string("picture-") + codec + ".mkv")).string()});
    }
    for (const char* codec : {"aac", "opus"}) {
      run_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=3", "-ac", "2", "-c:a", encoder_for(codec),
                  (dir / (std::string("sound-") + codec + ".mka")).string()});
    }
    // One text subtitle of each kind the rows name: SRT, ASS and WebVTT in Matroska, MP4's own text in MP4.
    const fs::path srt = dir / "cue.srt";
    write_text(srt, "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    for (const auto& [codec, encoder, file] : subtitle_sources()) {
      run_ffmpeg({"-i", srt.string(), "-c:s", encoder, (dir / file).string()});
    }
    // A font as the attachment (its bytes are not looked at by the muxer).
    write_text(dir / "font.ttf", "not really a font");
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "libx264", "-attach",
                (dir / "font.ttf").string(), "-metadata:s:t", "mimetype=application/x-truetype-font",
                (dir / "fonts.mkv").string()});
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  struct SubtitleSource {
    std::string codec, encoder, file;
  };
  static std::vector<SubtitleSource> subtitle_sources() {
    return {{"subrip", "srt", "sub-subrip.mkv"},
            {"ass", "ass", "sub-ass.mkv"},
            {"webvtt", "webvtt", "sub-webvtt.mkv"},
            {"mov_text", "mov_text", "sub-mov_text.mp4"}};
  }

  static void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static fs::path write_chapters() {
    const fs::path path = folder_->path() / "chapters.txt";
    write_text(path,
               ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=One\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Two\n");
    return path;
  }

  static fs::path source(const std::string& name) { return folder_->path() / name; }
  static fs::path picture(const ContainerInfo& row) { return source("picture-" + picture_codec(row) + ".mkv"); }
  // The sound a row's new tracks are copied from: its transcode target, which it takes.
  static fs::path sound(const ContainerInfo& row) { return source("sound-" + row.audio->transcode_to + ".mka"); }

  // ffmpeg with these inputs and maps, then the row's "-f" arguments, into a fresh file of its extension; none
  // when ffmpeg refuses.
  std::optional<fs::path> mux(const ContainerInfo& row, const std::string& label, std::vector<std::string> args) {
    const fs::path output = out_ / (label + "." + row.extensions.front());
    for (const auto& arg : row.format_args()) args.push_back(arg);
    args.push_back(output.string());
    try {
      run_ffmpeg(args);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
    return output;
  }

  static TempDir* folder_;
  TempDir out_;
};

TempDir* ContainerCatalogueRows::folder_ = nullptr;

TEST_F(ContainerCatalogueRows, EachMuxerExistsAndWritesWhatItsDemuxersRead) {
  auto run = os::run_and_capture(system_ffmpeg, {"-hide_banner", "-muxers"}, std::chrono::seconds(60));
  const std::string muxers = std::get<os::CapturedRun>(run).stdout_text;
  for (const auto& row : catalogue().containers()) {
    SCOPED_TRACE(row.name);
    if (row.muxer) {
      EXPECT_NE(muxers.find(" " + *row.muxer + " "), std::string::npos) << "no muxer " << *row.muxer;
    }
    if (row.output) {
      auto written = mux(row, "plain",
                         {"-i", picture(row).string(), "-i", sound(row).string(), "-map", "0:v", "-map", "1:a", "-c",
                          "copy", "-t", "1"});
      ASSERT_TRUE(written);
      const std::string format = probe(*written)["format"]["format_name"];
      EXPECT_TRUE(std::any_of(row.demuxers.begin(), row.demuxers.end(), [&](const std::string& d) {
        return format.find(d) != std::string::npos;
      })) << format;
      // The muxer's options: a transport stream of 192-byte packets (M2TS) or of plain 188-byte ones.
      if (*row.muxer == "mpegts") {
        const bool m2ts = listed(row.output->muxer_options, "-mpegts_m2ts_mode");
        EXPECT_EQ(fs::file_size(*written) % (m2ts ? 192 : 188), 0u);
        EXPECT_NE(fs::file_size(*written) % (m2ts ? 188 : 192), 0u);
      }
    }
  }
  // Every file of each extension (written by the muxer ffmpeg picks for it) is read by its row's demuxers: what
  // the board checks a probed file against.
  for (const auto& row : catalogue().containers()) {
    if (row.kind != MediaKind::Audio) continue;
    for (const auto& extension : row.extensions) {
      SCOPED_TRACE(extension);
      const fs::path file = out_ / ("sound." + extension);
      run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", file.string()});
      const std::string format = probe(file)["format"]["format_name"];
      EXPECT_TRUE(std::any_of(row.demuxers.begin(), row.demuxers.end(), [&](const std::string& d) {
        return format.find(d) != std::string::npos;
      })) << format;
    }
  }
}

// Each text subtitle becomes what the row says: copied as it is, converted to its text codec, or dropped (ffmpeg
// refuses it, or writes it as something that is no subtitle).
TEST_F(ContainerCatalogueRows, TextSubtitlesAreCopiedConvertedOrDroppedAsDeclared) {
  for (const ContainerInfo* row : catalogue().outputs()) {
    const SubtitleRules& rules = row->output->subtitles;
    for (const auto& sub : subtitle_sources()) {
      SCOPED_TRACE(row->name + " " + sub.codec);
      ASSERT_TRUE(listed(catalogue().subtitle_kinds().text, sub.codec));
      const bool copied = rules.copy_all ? !listed(rules.not_copied, sub.codec) : listed(rules.copy, sub.codec);
      std::string codec_arg = copied ? "copy" : rules.text_to.value_or("copy");
      auto written = mux(*row, "sub-" + sub.codec,
                         {"-i", picture(*row).string(), "-i", source(sub.file).string(), "-map", "0:v", "-map", "1:s",
                          "-c:v", "copy", "-c:s", codec_arg});
      const auto subtitles = written ? streams_of(probe(*written), "subtitle") : std::vector<Json>{};
      if (copied || rules.text_to) {
        ASSERT_EQ(subtitles.size(), 1u) << (written ? "no subtitle written" : "refused");
        const std::string expected = copied ? sub.codec : *rules.text_to == "srt" ? "subrip" : *rules.text_to;
        EXPECT_EQ(subtitles[0]["codec_name"], expected);
      } else {
        EXPECT_TRUE(subtitles.empty()) << "the row drops it, yet it was written";
      }
    }
  }
}

// Attachments, chapters and the timecode of a copied picture survive where the row holds them and are lost where it
// does not (an attachment is then refused, or left out).
TEST_F(ContainerCatalogueRows, AttachmentsChaptersAndTimecodeSurviveOnlyWhereHeld) {
  for (const ContainerInfo* row : catalogue().outputs()) {
    SCOPED_TRACE(row->name);
    const OutputRules& holds = *row->output;
    auto fonts = mux(*row, "fonts",
                     {"-i", picture(*row).string(), "-i", source("fonts.mkv").string(), "-map", "0:v", "-map", "1:t",
                      "-c", "copy"});
    EXPECT_EQ(fonts && !streams_of(probe(*fonts), "attachment").empty(), holds.attachments);

    auto written =
        mux(*row, "tc",
            {"-i", picture(*row).string(), "-map", "0:v", "-map_metadata", "0", "-map_chapters", "0", "-c", "copy"});
    ASSERT_TRUE(written);
    const Json report = probe(*written);
    EXPECT_EQ(!report.value("chapters", Json::array()).empty(), holds.chapters);
    bool timecode = false;
    auto has_timecode = [](const Json& holder) {
      const Json tags = holder.value("tags", Json::object());
      return tags.contains("timecode") || tags.contains("TIMECODE");
    };
    timecode = has_timecode(report["format"]);
    for (const auto& stream : report["streams"]) timecode = timecode || has_timecode(stream);
    EXPECT_EQ(timecode, holds.timecode);
  }
}

// Two new tracks as the argument builder tags them: the first titled under the row's title tag and not the
// default, the second the default. The title and the flag read back only where the row keeps them.
TEST_F(ContainerCatalogueRows, TrackTitlesAndTheDefaultFlagReadBackOnlyWhereKept) {
  for (const ContainerInfo* row : catalogue().outputs()) {
    SCOPED_TRACE(row->name);
    const OutputRules& holds = *row->output;
    auto written = mux(*row, "tags",
                       {"-i",
                        picture(*row).string(),
                        "-i",
                        sound(*row).string(),
                        "-i",
                        sound(*row).string(),
                        "-map",
                        "0:v",
                        "-map",
                        "1:a",
                        "-map",
                        "2:a",
                        "-c",
                        "copy",
                        "-metadata:s:a:0",
                        "language=eng",
                        "-metadata:s:a:0",
                        holds.title_tag + "=English",
                        "-metadata:s:a:1",
                        "language=ger",
                        "-disposition:a:0",
                        "0",
                        "-disposition:a:1",
                        "default",
                        "-t",
                        "1"});
    ASSERT_TRUE(written);
    const auto audio = streams_of(probe(*written), "audio");
    ASSERT_EQ(audio.size(), 2u);
    const Json tags = audio[0].value("tags", Json::object());
    EXPECT_EQ(tags.value(holds.title_tag, "") == "English", holds.keeps_title);
    EXPECT_EQ(tags.value("language", ""), "eng");  // every row keeps a language
    const bool flagged = audio[1]["disposition"]["default"] == 1 && audio[0]["disposition"]["default"] == 0;
    EXPECT_EQ(flagged, holds.default_flag);
  }
}

// A track marked for the visually impaired and one marked as a commentary: each flag reads back exactly where the
// row says the container carries it (what the planner then writes, or notes it cannot).
TEST_F(ContainerCatalogueRows, TrackFlagsReadBackOnlyWhereCarried) {
  for (const ContainerInfo* row : catalogue().outputs()) {
    SCOPED_TRACE(row->name);
    const OutputRules& holds = *row->output;
    auto written = mux(*row, "flags",
                       {"-i",
                        picture(*row).string(),
                        "-i",
                        sound(*row).string(),
                        "-i",
                        sound(*row).string(),
                        "-map",
                        "0:v",
                        "-map",
                        "1:a",
                        "-map",
                        "2:a",
                        "-c",
                        "copy",
                        "-disposition:a:0",
                        "visual_impaired",
                        "-disposition:a:1",
                        "comment",
                        "-t",
                        "1"});
    ASSERT_TRUE(written);
    const auto audio = streams_of(probe(*written), "audio");
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0]["disposition"]["visual_impaired"] == 1, holds.audio_description_flag);
    EXPECT_EQ(audio[1]["disposition"]["comment"] == 1, holds.commentary_flag);
  }
}

// A copied track 1 s earlier than a 3 s picture: where the row drops the beginning by an edit, the file keeps the
// picture's length and the track starts with it, 2 s long; elsewhere the timeline shifts or the track starts late.
TEST_F(ContainerCatalogueRows, ANegativeOffsetIsAnEditOnlyWhereDeclared) {
  for (const ContainerInfo* row : catalogue().outputs()) {
    SCOPED_TRACE(row->name);
    auto written = mux(*row, "early",
                       {"-i", picture(*row).string(), "-itsoffset", "-1", "-i", sound(*row).string(), "-map", "0:v",
                        "-map", "1:a", "-c", "copy"});
    ASSERT_TRUE(written);
    const Json report = probe(*written);
    const auto audio = streams_of(report, "audio");
    ASSERT_EQ(audio.size(), 1u);
    const double file_sec = number(report["format"], "duration").value_or(0);
    const double start = number(audio[0], "start_time").value_or(-1);
    const auto length = number(audio[0], "duration");
    const bool by_edit =
        std::abs(file_sec - 3) < 0.2 && std::abs(start) < 0.05 && length && std::abs(*length - 2) < 0.15;
    EXPECT_EQ(by_edit, row->output->negative_offset_by_edit)
        << "file " << file_sec << " s, track from " << start << " s for " << length.value_or(-1) << " s";
  }
}

// The picture codecs a row takes are copied into it. (What a row refuses is not always refused by the muxer:
// MPEG-TS writes VP8 and VP9 as private data that no player reads.)
TEST_F(ContainerCatalogueRows, ThePictureCodecsARowTakesAreCopied) {
  for (const ContainerInfo* row : catalogue().outputs()) {
    const VideoLimits& limits = row->output->video;
    for (const std::string codec : {"h264", "vp8", "vp9"}) {
      const bool takes = limits.only ? listed(*limits.only, codec) : !listed(limits.refused, codec);
      if (!takes) continue;
      SCOPED_TRACE(row->name + " " + codec);
      auto written = mux(*row, "picture-" + codec,
                         {"-i", source("picture-" + codec + ".mkv").string(), "-map", "0:v", "-c", "copy"});
      ASSERT_TRUE(written);
      const auto video = streams_of(probe(*written), "video");
      ASSERT_EQ(video.size(), 1u);
      EXPECT_EQ(video[0]["codec_name"], codec);
    }
  }
}

// MOV's language exceptions: a track is tagged only with a code of ffmpeg's QuickTime table. The code the row's
// rule writes reads back; a language it calls untaggable reads back as none, whichever code is tried; where the
// rule picks one spelling over the other, the other is not in the table.
TEST_F(ContainerCatalogueRows, MovTagsTheLanguagesItsTableHasAndNoOthers) {
  const ContainerInfo* mov = catalogue().output_named("mov");
  ASSERT_TRUE(mov);
  const LanguageCodes& codes = mov->output->language_codes;
  struct Language {
    std::string code, terminology, bibliographic;
  };
  const std::vector<Language> languages = {{"de", "deu", "ger"}, {"fr", "fra", "fre"}, {"cs", "ces", "cze"},
                                           {"ro", "ron", "rum"}, {"sk", "slk", "slo"}, {"sv", "swe", "swe"},
                                           {"hr", "hrv", "hrv"}, {"sr", "srp", "srp"}, {"gl", "glg", "glg"},
                                           {"ga", "gle", "gle"}, {"en", "eng", "eng"}};
  auto read_back = [&](const std::string& written_code) {
    auto written = mux(*mov, "lang-" + written_code,
                       {"-i", sound(*mov).string(), "-map", "0:a", "-c", "copy", "-metadata:s:a:0",
                        "language=" + written_code, "-t", "0.5"});
    if (!written) throw std::runtime_error("mov refused the language " + written_code);
    return streams_of(probe(*written), "audio").at(0).value("tags", Json::object()).value("language", "");
  };
  for (const auto& language : languages) {
    SCOPED_TRACE(language.code);
    const bool terminology =
        codes.style == LanguageCodes::Style::Terminology || listed(codes.terminology, language.code);
    const std::string rule = codes.spelled.contains(language.code) ? codes.spelled.at(language.code)
                             : terminology                         ? language.terminology
                                                                   : language.bibliographic;
    const std::string other = terminology ? language.bibliographic : language.terminology;
    if (listed(codes.untaggable, language.code)) {
      EXPECT_EQ(read_back(language.terminology), "");
      EXPECT_EQ(read_back(language.bibliographic), "");
      continue;
    }
    EXPECT_EQ(read_back(rule), rule);
    if (other != rule && !codes.spelled.contains(language.code)) {
      EXPECT_EQ(read_back(other), "");
    }
  }
  // Every exception of the row is one of the languages tried here.
  for (const auto& list : {codes.terminology, codes.untaggable}) {
    for (const auto& code : list) {
      EXPECT_TRUE(std::any_of(languages.begin(), languages.end(), [&](const Language& l) { return l.code == code; }))
          << code;
    }
  }
}

// The decoder reads the file strictly: a misspelt or missing capability, a name or extension given twice, and a
// video row without what an output needs are refused, saying where.
TEST(ContainerCatalogueDecode, RefusesWhatItDoesNotKnowOrMisses) {
  const Json good = Json::parse(embedded_container_catalogue_text());
  EXPECT_NO_THROW(decode_container_catalogue(good.dump()));
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* says;
  };
  const Case cases[] = {
      {"misspelt capability", [](Json& c) { c["containers"][0]["chapter"] = true; },
       "containers[0]: row: unknown field `chapter`"},
      {"missing capability", [](Json& c) { c["containers"][1].erase("timecode"); }, "containers[1]"},
      {"name twice", [](Json& c) { c["containers"][1]["name"] = "mp4"; }, "the name `mp4` is given twice"},
      {"extension twice", [](Json& c) { c["containers"][1]["extensions"] = {"mp4"}; }, "`mp4` belongs to two"},
      {"video row without a muxer", [](Json& c) { c["containers"][0].erase("muxer"); }, "muxer"},
      {"extension with its dot", [](Json& c) { c["containers"][0]["extensions"] = {".mp4"}; }, "without its dot"},
      {"unknown language style", [](Json& c) { c["containers"][0]["languageCodes"]["style"] = "639-1"; }, "639-1"},
      {"subtitle copy neither list nor *", [](Json& c) { c["containers"][0]["subtitles"]["copy"] = "all"; }, "copy"},
      {"unknown top-level key", [](Json& c) { c["extra"] = 1; }, "unknown field `extra`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json changed = good;
    c.change(changed);
    try {
      decode_container_catalogue(changed.dump());
      ADD_FAILURE() << "accepted";
    } catch (const decode::DecodeError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(decode_container_catalogue("{\"containers\": [], \"containers\": []}"), decode::DecodeError);
  EXPECT_THROW(decode_container_catalogue(std::string(300 * 1024, ' ') + "{}"), decode::DecodeError);
}

}  // namespace
}  // namespace trackweld::ffmpeg
