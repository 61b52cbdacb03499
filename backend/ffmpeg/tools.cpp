#include "ffmpeg/tools.hpp"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "core/app_paths.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "os/process.hpp"

namespace trackweld::ffmpeg {

namespace {
// A tool that does not answer "-version" within this time is treated as broken rather than waited for forever.
constexpr std::chrono::seconds version_check_timeout{30};

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

// What tells one executable file from another without reading it. A file that is replaced (new inode),
// rewritten (size, modification time) or moved onto the path is a different identity and is checked again.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Tools that answered "-version", by path: running "-version" before every probe doubled its cost, so a
// file is checked once for as long as its identity stays the same. Failures are never remembered.
class CheckedTools {
 public:
  template <class Check>
  Result<std::string> version_of(const std::filesystem::path& program, Check&& check) {
    const auto before = identity_of(program);
    if (before) {
      std::lock_guard lock(mutex_);
      if (auto found = checked_.find(program.string()); found != checked_.end() && found->second.identity == *before) {
        return found->second.version;
      }
    }
    auto version = check(program);
    // Remembered only when the file did not change while it ran, so the identity is that of the file checked.
    if (version && before && identity_of(program) == before) {
      std::lock_guard lock(mutex_);
      checked_[program.string()] = {*before, *version};
    }
    return version;
  }

 private:
  struct Entry {
    FileIdentity identity;
    std::string version;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> checked_;

 public:
  void clear() {
    std::lock_guard lock(mutex_);
    checked_.clear();
  }
};

CheckedTools& checked_tools() {
  static CheckedTools tools;
  return tools;
}

}  // namespace

SidecarLocation default_sidecar_location() {
  SidecarLocation location;
  if (auto exe = os::executable_path()) location.folder = exe->parent_path();
  return location;
}

std::optional<std::string> tool_identity(const std::filesystem::path& program) {
  auto identity = identity_of(program);
  if (!identity) return std::nullopt;
  return program.string() + "\n" + std::to_string(identity->device) + ":" + std::to_string(identity->inode) + ":" +
         std::to_string(identity->size) + ":" + std::to_string(identity->modified.tv_sec) + "." +
         std::to_string(identity->modified.tv_nsec);
}

const char* target_triple() { return TRACKWELD_TARGET_TRIPLE; }

Result<std::filesystem::path> runtime_dir() {
  auto config = app_config_dir();
  if (!config) return fail(config.error());
  return ensure_dir(*config / "runtime");
}

std::filesystem::path downloaded_ffmpeg_path(const std::filesystem::path& runtime) {
  return runtime / (std::string("ffmpeg-") + target_triple());
}

std::filesystem::path downloaded_ffprobe_path(const std::filesystem::path& runtime) {
  return runtime / (std::string("ffprobe-") + target_triple());
}

std::string first_version_line(const std::string& output) {
  if (output.empty()) return "unknown";
  std::string_view line(output);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(text::trim(utf8::lossy(line)));
}

Result<std::string> check_program_version(const std::filesystem::path& program) {
  auto run = os::run_and_capture(program, {"-version"}, version_check_timeout);
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    return fail(AppError::tool_unavailable("spawn '" + program.string() + "' failed: " + ec->message()));
  }
  auto& captured = std::get<os::CapturedRun>(run);
  if (!os::exited_cleanly(captured.status)) {
    return fail(AppError::tool_unavailable("'" + program.string() + "' -version exited with " +
                                           os::exit_code_text(captured.status)));
  }
  return first_version_line(captured.stdout_text);
}

void forget_checked_tools() { checked_tools().clear(); }

Result<ResolvedTool> check_sidecar_version(const std::string& name, const SidecarLocation& location) {
  if (!location.folder) {
    return fail(AppError::tool_unavailable("sidecar('" + name + "') failed: the application's folder is unknown"));
  }
  // The sidecar beside the executable is shown by its bare name; one from the search path by its full path.
  std::filesystem::path executable = *location.folder / name;
  std::string shown = name;
  if (!metadata_readable(executable) && location.use_search_path) {
    if (auto found = os::find_on_search_path(name)) {
      executable = *found;
      shown = found->string();
    }
  }
  auto version =
      checked_tools().version_of(executable, [&](const std::filesystem::path& program) -> Result<std::string> {
        auto run = os::run_and_capture(program, {"-version"}, version_check_timeout);
        if (auto* ec = std::get_if<std::error_code>(&run)) {
          return fail(AppError::tool_unavailable("spawn('" + name + "') failed: " + ec->message()));
        }
        auto& captured = std::get<os::CapturedRun>(run);
        if (!os::exited_cleanly(captured.status)) {
          return fail(
              AppError::tool_unavailable(name + " -version exited with " + os::exit_code_text(captured.status)));
        }
        return first_version_line(captured.stdout_text);
      });
  if (!version) return fail(version.error());
  return ResolvedTool{shown, executable, *version};
}

namespace {
std::optional<ResolvedTool> try_file(const std::filesystem::path& path) {
  if (!metadata_readable(path)) return std::nullopt;
  auto version = checked_tools().version_of(path, check_program_version);
  if (!version) return std::nullopt;  // a broken candidate gives way to the next one, silently
  return ResolvedTool{path.string(), path, *version};
}
}  // namespace

Result<ResolvedTool> resolve_ffmpeg(const std::optional<std::string>& custom_path, const SidecarLocation& location) {
  if (custom_path) {
    if (auto tool = try_file(*custom_path)) return *tool;
  }
  if (auto runtime = runtime_dir()) {
    if (auto tool = try_file(downloaded_ffmpeg_path(*runtime))) return *tool;
  }
  return check_sidecar_version("ffmpeg", location);
}

Result<ResolvedTool> resolve_ffprobe(const SidecarLocation& location) {
  if (auto runtime = runtime_dir()) {
    if (auto tool = try_file(downloaded_ffprobe_path(*runtime))) return *tool;
  }
  return check_sidecar_version("ffprobe", location);
}

FfmpegStatus refresh_ffmpeg_status(AppState& state, const SidecarLocation& location) {
  const std::optional<std::string> custom = state.custom_ffmpeg_path.get();
  auto resolved = resolve_ffmpeg(custom, location);
  FfmpegStatus status;
  if (resolved) {
    TW_INFO(log_targets::sidecar, "ffmpeg OK: " + resolved->program + " (" + resolved->version + ")");
    status.available = true;
    status.version = resolved->version;
    status.path = utf8::lossy(resolved->program);
  } else {
    TW_WARN(log_targets::sidecar, "ffmpeg unavailable: " + resolved.error().message());
    status.error = resolved.error().message();
  }
  return status;
}

}  // namespace trackweld::ffmpeg
