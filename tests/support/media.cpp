#include "support/media.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "os/process.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

namespace {

std::string number_text(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.ends_with('.')) text.pop_back();
  return text;
}

std::string extension_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void run_generator(std::vector<std::string> args, const std::filesystem::path& output) {
  args.insert(args.begin(), {"-hide_banner", "-v", "error"});
  args.push_back(output.string());
  try {
    run_ffmpeg(args);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("making " + output.string() + ": " + e.what());
  }
}

std::string srt_text(double duration_sec) {
  return "1\n00:00:00,000 --> 00:00:00," + std::to_string(static_cast<int>(std::min(duration_sec, 0.9) * 1000)) +
         "\nhello\n";
}

std::string chapters_text(unsigned count, double duration_sec) {
  std::string text = ";FFMETADATA1\n";
  const auto length_ms = static_cast<std::int64_t>(duration_sec * 1000 / count);
  for (unsigned i = 0; i < count; ++i) {
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(i * length_ms) +
            "\nEND=" + std::to_string((i + 1) * length_ms) + "\ntitle=Chapter " + std::to_string(i + 1) + "\n";
  }
  return text;
}

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Box {
  std::string type;
  std::size_t offset;
  std::size_t size;
};

std::vector<Box> boxes_in(const std::string& bytes, std::size_t begin, std::size_t end) {
  std::vector<Box> boxes;
  while (begin + 8 <= end) {
    std::size_t size = read_u32(bytes, begin);
    if (size < 8 || begin + size > end) throw std::runtime_error("unexpected mp4 layout");
    boxes.push_back({bytes.substr(begin + 4, 4), begin, size});
    begin += size;
  }
  return boxes;
}

// The mp4 reader numbers a cover picture by where its metadata box sits. ffmpeg writes that box after
// the tracks; moving it right after the movie header makes the cover the first video stream. The
// movie box keeps its size and place, so no sample offset changes.
void move_cover_before_tracks(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  for (const auto& top : boxes_in(bytes, 0, bytes.size())) {
    if (top.type != "moov") continue;
    auto children = boxes_in(bytes, top.offset + 8, top.offset + top.size);
    std::string reordered;
    for (const char* wanted : {"mvhd", "udta"}) {
      for (const auto& child : children) {
        if (child.type == wanted) reordered += bytes.substr(child.offset, child.size);
      }
    }
    for (const auto& child : children) {
      if (child.type != "mvhd" && child.type != "udta") reordered += bytes.substr(child.offset, child.size);
    }
    bytes.replace(top.offset + 8, reordered.size(), reordered);
    write_file(path, bytes);
    return;
  }
  throw std::runtime_error("no movie box in " + path.string());
}

}  // namespace

void run_ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-nostdin", "-y"});
  // Generous limit: the machine may be busy, but ffmpeg must never hang a test.
  auto run = os::run_and_capture(system_ffmpeg, args, std::chrono::seconds(120));
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    throw std::runtime_error("cannot start ffmpeg: " + ec->message());
  }
  auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status) || captured.timed_out) {
    throw std::runtime_error("ffmpeg failed: " + captured.stderr_text);
  }
}

void make_video(const std::filesystem::path& path, const VideoOptions& options) {
  const std::string ext = extension_of(path);
  const std::string duration = number_text(options.duration_sec);
  const bool is_mp4_family = ext == ".mp4" || ext == ".m4v" || ext == ".mov";
  TempDir scratch;
  std::vector<std::string> args;
  int input_count = 0;
  std::vector<std::string> maps;

  if (options.cover_art != CoverArt::None) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=red:size=64x64:d=0.04"});
  }
  const int cover_input = options.cover_art != CoverArt::None ? input_count++ : -1;
  args.insert(args.end(), {"-f", "lavfi", "-i",
                           "testsrc=size=" + std::to_string(options.width) + "x" + std::to_string(options.height) +
                               ":rate=" + options.frame_rate + ":duration=" + duration});
  const int video_input = input_count++;
  int audio_input = -1, subtitle_input = -1, chapters_input = -1;
  if (options.audio_codec) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=" + std::to_string(options.sample_rate) + ":duration=" + duration});
    audio_input = input_count++;
  }
  if (options.with_subtitles) {
    write_file(scratch / "subtitles.srt", srt_text(options.duration_sec));
    args.insert(args.end(), {"-i", (scratch / "subtitles.srt").string()});
    subtitle_input = input_count++;
  }
  if (options.chapters > 0) {
    write_file(scratch / "chapters.txt", chapters_text(options.chapters, options.duration_sec));
    args.insert(args.end(), {"-i", (scratch / "chapters.txt").string()});
    chapters_input = input_count++;
  }

  // Stream order in the output: [cover], video, [audio], [subtitle].
  int video_out = 0;
  if (cover_input >= 0) {
    args.insert(args.end(),
                {"-map", std::to_string(cover_input) + ":v", "-c:v:0", "mjpeg", "-disposition:v:0", "attached_pic"});
    video_out = 1;
  }
  const std::string v = ":v:" + std::to_string(video_out);
  args.insert(args.end(), {"-map", std::to_string(video_input) + ":v", "-c" + v, options.video_codec});
  if (options.video_codec == "libx264")
    args.insert(args.end(), {"-preset" + v, "ultrafast", "-pix_fmt" + v, "yuv420p"});
  if (cover_input >= 0) args.insert(args.end(), {"-disposition" + v, "default"});
  if (audio_input >= 0) {
    args.insert(args.end(), {"-map", std::to_string(audio_input) + ":a", "-c:a", *options.audio_codec});
  }
  if (subtitle_input >= 0) {
    args.insert(args.end(),
                {"-map", std::to_string(subtitle_input) + ":s", "-c:s", is_mp4_family ? "mov_text" : "srt"});
  }
  if (chapters_input >= 0) args.insert(args.end(), {"-map_chapters", std::to_string(chapters_input)});
  if (options.timecode) args.insert(args.end(), {"-timecode", *options.timecode});
  run_generator(args, path);

  if (options.cover_art == CoverArt::FirstStream) move_cover_before_tracks(path);
}

void make_audio(const std::filesystem::path& path, const AudioOptions& options) {
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=" + std::to_string(options.sample_rate) +
                                       ":duration=" + number_text(options.duration_sec)};
  if (options.with_cover_art) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=blue:size=64x64:d=0.04", "-map", "0:a", "-map", "1:v",
                             "-c:v", "mjpeg", "-disposition:v", "attached_pic"});
  }
  args.insert(args.end(), {"-ac", std::to_string(options.channels), "-c:a", options.codec});
  run_generator(args, path);
}

}  // namespace trackweld::testing
