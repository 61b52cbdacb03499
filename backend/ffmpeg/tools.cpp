/*
 * Finds the ffmpeg and ffprobe executables to use and proves a candidate by running it with
 * "-version". Both resolvers try the user's pick first, then the copy in the runtime folder, and
 * last the sidecar lookup beside the application or on the search path. Early candidates that fail
 * are dropped without a word; only the sidecar step returns an error, so that is the one callers
 * see. These steps share one process-wide cache of checked files, guarded by a mutex. The status
 * refresh resolves ffmpeg and returns a record of the outcome, leaving it to its caller to store
 * it.
 */
#include "ffmpeg/tools.hpp"

#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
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

// stat follows links, so a dangling link counts as missing. Execute permission is not looked at: a
// file without it passes here and fails when it is run.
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
  // Written out by hand because timespec has no equality operator, which rules out a defaulted
  // comparison.
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// Describes the target of a link, not the link itself, so pointing a link at another file changes
// the identity although the path stays the same.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Tools that answered "-version", by path: running "-version" before every probe doubled its cost, so a
// file is checked once for as long as its identity stays the same. Failures are never remembered.
class CheckedTools {
 public:
  // Returns the remembered version while the file's identity is unchanged, otherwise runs the
  // check and hands back its result or error. A file whose identity cannot be read is still
  // checked, but its result is not stored.
  template <class Check>
  Result<std::string> version_of(const std::filesystem::path& program, Check&& check) {
    const auto before = identity_of(program);
    if (before) {
      std::lock_guard lock(mutex_);
      if (auto found = checked_.find(program.string()); found != checked_.end() && found->second.identity == *before) {
        return found->second.version;
      }
    }
    // Runs without the lock, so a slow tool does not hold up lookups of other tools. Two threads
    // may therefore check the same file at once; the later store simply replaces the earlier one.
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
  // Guards checked_; held only for lookups and stores, not while a tool runs.
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> checked_;

 public:
  void clear() {
    std::lock_guard lock(mutex_);
    checked_.clear();
  }
};

// One instance for the whole process, built on first use, which the language makes safe between
// threads.
CheckedTools& checked_tools() {
  static CheckedTools tools;
  return tools;
}

}  // namespace

// The folder stays unset when the executable's own path cannot be found; check_sidecar_version
// then answers with an error instead of searching.
SidecarLocation default_sidecar_location() {
  SidecarLocation location;
  if (auto exe = os::executable_path()) location.folder = exe->parent_path();
  return location;
}

// The path and the identity as one text, for example "/opt/ffmpeg", a line break, then
// "2049:131:80000:1700000000.5". Nanoseconds are not padded, so that ".5" means 5 ns, not half a
// second: compare the text as a whole and do not read it as a number. None when the file cannot be
// examined.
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

// "ffmpeg version 7.1\r\nbuilt with..." gives "ffmpeg version 7.1". Only wholly empty output
// becomes "unknown"; a blank first line gives an empty text.
std::string first_version_line(const std::string& output) {
  if (output.empty()) return "unknown";
  std::string_view line(output);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(text::trim(utf8::lossy(line)));
}

std::string seconds_text(std::chrono::milliseconds duration) {
  char digits[32];
  const double seconds = static_cast<double>(duration.count()) / 1000.0;
  // Three fixed decimals guarantee a decimal point, so the stripping of zeros below stops there
  // and cannot turn 30 into 3. 1500 ms becomes "1.500" and then "1.5 s".
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 3);
  std::string text(digits, ec == std::errc() ? end : digits);
  // "30.000" -> "30", "0.300" -> "0.3".
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text + " s";
}

// Worded to continue a message that begins with the tool's name, as in "ffprobe -version exited
// with code 1".
std::string ending_text(const os::ExitStatus& status) {
  if (auto* exited = std::get_if<os::ExitedWithCode>(&status))
    return "exited with code " + std::to_string(exited->code);
  if (auto* killed = std::get_if<os::KilledBySignal>(&status)) {
    // Gives the name without its "SIG", so signal 9 reads "9 (SIGKILL)"; null for a number it does
    // not know, and then the number stands alone.
    const char* abbreviation = ::sigabbrev_np(killed->signal);
    return "was stopped by signal " + std::to_string(killed->signal) +
           (abbreviation ? std::string(" (SIG") + abbreviation + ")" : std::string());
  }
  const int error = std::get<os::WaitFailed>(status).error;
  return "ended, but how could not be read" +
         (error ? " (" + std::error_code(error, std::system_category()).message() + ")" : std::string());
}

namespace {
// Runs "-version" on `program`, named `shown` in the messages.
Result<std::string> version_check(const std::filesystem::path& program, const std::string& shown,
                                  const CancelSignal* cancel, std::chrono::milliseconds deadline) {
  // Tested before the start so that no new process is launched once shutdown has begun.
  if (cancel && cancel->is_raised()) {
    return fail(AppError::tool_unavailable(shown + " was not checked: the program is shutting down"));
  }
  auto run = os::run_and_capture(program, {"-version"}, os::CaptureLimits{deadline, cancel ? cancel->wait_fd() : -1});
  if (auto* ec = std::get_if<std::error_code>(&run)) {
    return fail(AppError::tool_unavailable(shown + " could not be started: " + ec->message()));
  }
  auto& captured = std::get<os::CapturedRun>(run);
  // Cancellation and timeout come before the exit status, so a tool cut short is reported with
  // that reason rather than with the way it ended.
  if (captured.cancelled) {
    return fail(AppError::tool_unavailable(shown + " -version was stopped: the program is shutting down"));
  }
  if (captured.timed_out) {
    return fail(AppError::tool_unavailable(shown + " did not answer -version within " + seconds_text(deadline) +
                                           " and was stopped"));
  }
  if (!os::exited_cleanly(captured.status)) {
    return fail(AppError::tool_unavailable(shown + " -version " + ending_text(captured.status)));
  }
  // A clean exit is enough here; unlike check_picked_binary, the output is not searched for
  // "ffmpeg version".
  return first_version_line(captured.stdout_text);
}
}  // namespace

// Runs the program on every call; the cache is consulted only by callers that go through
// version_of.
Result<std::string> check_program_version(const std::filesystem::path& program, const CancelSignal* cancel,
                                          std::chrono::milliseconds deadline) {
  return version_check(program, "'" + program.string() + "'", cancel, deadline);
}

void forget_checked_tools() { checked_tools().clear(); }

Result<ResolvedTool> check_sidecar_version(const std::string& name, const SidecarLocation& location,
                                           const CancelSignal* cancel) {
  if (!location.folder) {
    return fail(AppError::tool_unavailable("no " + name + " can be looked for: the application's folder is unknown"));
  }
  // The sidecar beside the executable is shown by its bare name; one from the search path by its full path.
  std::filesystem::path executable = *location.folder / name;
  std::string shown = name;
  // The search path is consulted only when nothing exists beside the application. A file that is
  // there but fails its check ends in an error, not in a further search.
  if (!metadata_readable(executable)) {
    std::optional<std::filesystem::path> found;
    if (location.use_search_path) found = os::find_on_search_path(name);
    if (!found) {
      return fail(AppError::tool_unavailable("no " + name + " found beside the application ('" +
                                             location.folder->string() + "')" +
                                             (location.use_search_path ? " or on the search path" : "")));
    }
    executable = *found;
    shown = found->string();
  }
  auto version = checked_tools().version_of(executable, [&](const std::filesystem::path& program) {
    return version_check(program, shown, cancel, version_check_deadline);
  });
  if (!version) return fail(version.error());
  return ResolvedTool{shown, executable, *version};
}

namespace {
// None for a missing file and for one that fails its check, so callers can move on to the next
// place.
std::optional<ResolvedTool> try_file(const std::filesystem::path& path, const CancelSignal* cancel = nullptr) {
  if (!metadata_readable(path)) return std::nullopt;
  auto version = checked_tools().version_of(path, [cancel](const std::filesystem::path& program) {
    return check_program_version(program, cancel);
  });
  if (!version) return std::nullopt;  // a broken candidate gives way to the next one, silently
  return ResolvedTool{path.string(), path, *version};
}
}  // namespace

Result<ResolvedTool> resolve_ffmpeg(const std::optional<std::string>& custom_path, const SidecarLocation& location,
                                    const CancelSignal* cancel) {
  if (custom_path) {
    if (auto tool = try_file(*custom_path, cancel)) return *tool;
  }
  // Without a runtime folder this place is skipped, and its error is not reported.
  if (auto runtime = runtime_dir()) {
    if (auto tool = try_file(downloaded_ffmpeg_path(*runtime), cancel)) return *tool;
  }
  return check_sidecar_version("ffmpeg", location, cancel);
}

// Lists paths in the order to try them, without testing that they exist. For "ffmpeg-7.1" that is
// "ffprobe-7.1", then plain "ffprobe", in the same folder; the names beside a link's target
// follow.
std::vector<std::filesystem::path> ffprobe_candidates_beside(const std::filesystem::path& ffmpeg) {
  std::vector<std::filesystem::path> candidates;
  auto add_in = [&](const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    std::vector<std::string> names;
    // "ffmpeg-7.1" -> "ffprobe-7.1", "ffmpeg-x86_64-unknown-linux-gnu" -> "ffprobe-x86_64-unknown-linux-gnu".
    if (auto at = name.rfind("ffmpeg"); at != std::string::npos) {
      names.push_back(name.substr(0, at) + "ffprobe" + name.substr(at + 6));
    }
    names.emplace_back("ffprobe");
    for (const auto& probe_name : names) {
      auto candidate = file.parent_path() / probe_name;
      // A file named just "ffmpeg" yields "ffprobe" twice, once by replacement and once as the
      // plain name; the second is dropped here.
      if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
        candidates.push_back(std::move(candidate));
      }
    }
  };
  add_in(ffmpeg);
  // A pick that is a link (/usr/local/bin/ffmpeg -> /opt/ffmpeg-7/bin/ffmpeg) has its ffprobe beside its target too.
  std::error_code ec;
  // The error code overload keeps an unresolvable path from throwing; the candidates already
  // gathered are then returned alone.
  if (auto target = std::filesystem::canonical(ffmpeg, ec); !ec && target != ffmpeg) add_in(target);
  return candidates;
}

Result<ResolvedTool> resolve_ffprobe(const std::optional<std::string>& custom_ffmpeg, const SidecarLocation& location,
                                     const CancelSignal* cancel) {
  // Beside the user's pick only while that pick is the ffmpeg in use (it passes its own check, as the status shows).
  if (custom_ffmpeg && try_file(*custom_ffmpeg, cancel)) {
    for (const auto& candidate : ffprobe_candidates_beside(*custom_ffmpeg)) {
      if (auto tool = try_file(candidate, cancel)) return *tool;
    }
  }
  if (auto runtime = runtime_dir()) {
    if (auto tool = try_file(downloaded_ffprobe_path(*runtime), cancel)) return *tool;
  }
  return check_sidecar_version("ffprobe", location, cancel);
}

Result<ResolvedTool> resolve_ffprobe(const SidecarLocation& location) {
  return resolve_ffprobe(std::nullopt, location);
}

FfmpegStatus refresh_ffmpeg_status(AppState& state, const SidecarLocation& location) {
  const std::optional<std::string> custom = state.custom_ffmpeg_path.get();
  auto resolved = resolve_ffmpeg(custom, location, &state.stopping);
  FfmpegStatus status;
  if (resolved) {
    TW_INFO(log_targets::sidecar, "ffmpeg OK: " + resolved->program + " (" + resolved->version + ")");
    status.available = true;
    status.version = resolved->version;
    // A Linux path may hold any bytes, while this record is turned into JSON, which needs valid
    // UTF-8.
    status.path = utf8::lossy(resolved->program);
  } else {
    // A missing ffmpeg is not a failure of this function: the message travels inside the status.
    TW_WARN(log_targets::sidecar, "ffmpeg unavailable: " + resolved.error().message());
    status.error = resolved.error().message();
  }
  return status;
}

}  // namespace trackweld::ffmpeg
