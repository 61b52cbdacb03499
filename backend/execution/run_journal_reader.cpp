#include "execution/run_journal_reader.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_paths.hpp"
#include "core/json_limits.hpp"
#include "core/logging.hpp"
#include "execution/output_names.hpp"
#include "os/file_write.hpp"

namespace trackweld::execution {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view notice_name = "interrupted.json";
constexpr std::size_t max_notice_bytes = 4096;
// More names than this in the folder are not looked at in one start (a folder filled by something else).
constexpr std::size_t max_names_looked_at = 100'000;
// A count no run reaches: a plan holds far fewer operations.
constexpr std::uint64_t max_operations = 100'000'000;

bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "run-<pid>-<16 lowercase hex>.jsonl" → the pid.
std::optional<long> journal_pid(std::string_view name) {
  constexpr std::string_view prefix = "run-", suffix = ".jsonl";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view pid = name.substr(0, dash), random = name.substr(dash + 1);
  if (!is_digits(pid) || pid.size() > 9 || random.size() != 16 || !is_lower_hex(random)) return std::nullopt;
  long value = 0;
  std::from_chars(pid.data(), pid.data() + pid.size(), value);
  if (value <= 0) return std::nullopt;
  return value;
}

// The start time (field 22 of /proc/<pid>/stat, as text) of a process that runs; none for no process or
// a zombie, whose run has ended as surely as a missing one's.
std::optional<std::string> running_process_start(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold spaces and parentheses itself.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;  // from field 3 (the state) on
  std::string_view rest = std::string_view(stat).substr(close + 1);
  while (!rest.empty()) {
    auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  return std::string(fields[19]);
}

// A journal line and the notice are an object of flat values: nothing deeper is read.
std::optional<json> parse_object(std::string_view text) {
  auto value = parse_bounded_json(text, JsonLimits{text.size(), 2});
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> string_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> count_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Opens a regular file for reading without following a link and without waiting on a FIFO; -1 otherwise.
int open_regular(const fs::path& path, struct stat& info) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Reads the file's lines one at a time, each at most `max_line` bytes; false from `take` stops.
enum class LinesEnd { Whole, LineTooLong, ReadFailed, Stopped };
template <class Take>
LinesEnd for_each_line(int fd, std::size_t max_line, Take take) {
  std::string pending;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LinesEnd::ReadFailed;
    if (got == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      auto newline = chunk.find('\n');
      pending.append(chunk.substr(0, newline));
      if (pending.size() > max_line) return LinesEnd::LineTooLong;
      if (newline == std::string_view::npos) break;
      chunk.remove_prefix(newline + 1);
      if (!take(std::string_view(pending))) return LinesEnd::Stopped;
      pending.clear();
    }
  }
  if (!pending.empty() && !take(std::string_view(pending))) return LinesEnd::Stopped;
  return LinesEnd::Whole;
}

struct Started {
  std::string output;
  std::string temporary;
};

// What a journal of a run that ended holds; none with the reason when it is not a journal.
struct JournalReading {
  std::optional<std::string> fault;
  bool is_live = false;
  std::uint64_t operations = 0;
  std::set<std::string> finished;
  std::map<std::string, Started> not_ended;
};

JournalReading read_journal(const fs::path& path, long pid, const JournalLimits& limits) {
  JournalReading reading;
  struct stat info{};
  int fd = open_regular(path, info);
  if (fd < 0) {
    reading.fault = "not a regular file that can be read";
    return reading;
  }
  if (static_cast<std::uint64_t>(info.st_size) > limits.max_journal_bytes) {
    ::close(fd);
    reading.fault = "larger than " + std::to_string(limits.max_journal_bytes) + " bytes";
    return reading;
  }
  bool first = true;
  auto take = [&](std::string_view line) {
    auto object = parse_object(line);
    if (!object) {
      reading.fault = "a line is not a JSON object";
      return false;
    }
    auto kind = string_field(*object, "kind");
    if (first) {
      first = false;
      auto start = string_field(*object, "processStart");
      auto operations = count_field(*object, "operations");
      auto line_pid = count_field(*object, "pid");
      if (kind != "run" || !start || !operations || *operations > max_operations || !line_pid ||
          static_cast<long>(*line_pid) != pid) {
        reading.fault = "the first line is not the run's";
        return false;
      }
      reading.operations = *operations;
      // The same process, still running: its run goes on.
      if (running_process_start(pid) == *start) {
        reading.is_live = true;
        return false;
      }
      return true;
    }
    auto id = string_field(*object, "operationId");
    if (kind == "started") {
      auto output = string_field(*object, "output");
      auto temporary = string_field(*object, "temporary");
      if (!id || !output || !temporary) {
        reading.fault = "a started line lacks its operation, output or temporary";
        return false;
      }
      reading.not_ended[*id] = {std::move(*output), std::move(*temporary)};
    } else if (kind == "ended") {
      auto status = string_field(*object, "status");
      if (!id || !status) {
        reading.fault = "an ended line lacks its operation or status";
        return false;
      }
      reading.not_ended.erase(*id);
      if (*status == "success" || *status == "skipped") reading.finished.insert(*id);
    }
    // A kind this reader does not know says nothing about what is on disk.
    return true;
  };
  LinesEnd end = for_each_line(fd, limits.max_line_bytes, take);
  ::close(fd);
  if (end == LinesEnd::LineTooLong)
    reading.fault = "a line is longer than " + std::to_string(limits.max_line_bytes) + " bytes";
  if (end == LinesEnd::ReadFailed) reading.fault = "it could not be read";
  if (!reading.fault && !reading.is_live && first) {
    // Empty: the run had not written its first line. Its process alone tells whether it still runs.
    reading.is_live = running_process_start(pid).has_value();
  }
  return reading;
}

// Removes an operation's temporary output: only a regular file (not a link) whose name is a temporary
// output's, in the folder of the output it stands for.
void remove_temporary(const Started& started) {
  const fs::path temporary(started.temporary), output(started.output);
  if (!temporary.is_absolute() || !output.is_absolute() ||
      temporary.lexically_normal().parent_path() != output.lexically_normal().parent_path() ||
      !is_temporary_output_name(temporary.filename().string())) {
    TW_WARN(log_targets::execution_commands, "run journal: not a temporary output, left alone: " + started.temporary);
    return;
  }
  std::error_code ec;
  auto status = fs::symlink_status(temporary, ec);
  if (ec || !fs::is_regular_file(status)) return;
  if (fs::remove(temporary, ec)) {
    TW_INFO(log_targets::execution_commands, "run journal: removed the interrupted run's " + started.temporary);
  } else if (ec) {
    TW_WARN(log_targets::execution_commands,
            "run journal: could not remove " + started.temporary + ": " + ec.message());
  }
}

void set_aside(const fs::path& path, const std::string& why) {
  fs::path bad = path;
  bad += ".bad";
  std::error_code ec;
  fs::rename(path, bad, ec);
  TW_WARN(log_targets::execution_commands, path.filename().string() + " set aside as " + bad.filename().string() +
                                               ": " + why + (ec ? " (the rename failed: " + ec.message() + ")" : ""));
}

// The notice as stored; a stored file that is not one is set aside. Called under the folder's lock.
std::optional<InterruptedRuns> read_notice(const fs::path& runs_dir) {
  const fs::path path = runs_dir / notice_name;
  struct stat info{};
  int fd = open_regular(path, info);
  if (fd < 0) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) set_aside(path, "not a regular file");
    return std::nullopt;
  }
  std::string text;
  if (static_cast<std::size_t>(info.st_size) <= max_notice_bytes) {
    text.resize(max_notice_bytes + 1);
    ssize_t got;
    do {
      got = ::read(fd, text.data(), text.size());
    } while (got < 0 && errno == EINTR);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  ::close(fd);
  std::optional<json> object = text.size() <= max_notice_bytes ? parse_object(text) : std::nullopt;
  auto finished = object ? count_field(*object, "finished") : std::nullopt;
  auto unfinished = object ? count_field(*object, "unfinished") : std::nullopt;
  if (!finished || !unfinished) {
    set_aside(path, "not a notice of interrupted runs");
    return std::nullopt;
  }
  return InterruptedRuns{*finished, *unfinished};
}

// Holds the folder's lock file: one reader at a time, so two programs starting at once neither count one
// run twice nor both take its notice.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& runs_dir) {
    fd_ = ::open((runs_dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

fs::path runs_folder(const fs::path& app_dir) { return app_dir / "runs"; }

InterruptedRuns finish_interrupted_runs(const fs::path& runs_dir, const JournalLimits& limits) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(runs_dir, ec))) return {};
  FolderLock lock(runs_dir);

  std::vector<std::pair<fs::path, long>> journals;
  std::size_t looked_at = 0;
  bool more = false;
  for (fs::directory_iterator it(runs_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (++looked_at > max_names_looked_at) break;
    auto pid = journal_pid(it->path().filename().string());
    if (!pid) continue;
    if (journals.size() == limits.max_journals) {
      more = true;
      break;
    }
    journals.emplace_back(it->path(), *pid);
  }
  if (more || looked_at > max_names_looked_at) {
    TW_WARN(log_targets::execution_commands,
            "run journals: more than " + std::to_string(journals.size()) + " read at this start; the rest wait");
  }

  InterruptedRuns added;
  bool any = false;
  for (const auto& [path, pid] : journals) {
    JournalReading reading = read_journal(path, pid, limits);
    if (reading.fault) {
      set_aside(path, *reading.fault);
      continue;
    }
    if (reading.is_live) continue;
    for (const auto& [id, started] : reading.not_ended) remove_temporary(started);
    const std::uint64_t finished = reading.finished.size();
    const std::uint64_t unfinished = reading.operations > finished ? reading.operations - finished : 0;
    TW_INFO(log_targets::execution_commands, "run journal " + path.filename().string() + ": the run was interrupted, " +
                                                 std::to_string(finished) + " finished, " + std::to_string(unfinished) +
                                                 " not");
    added.finished = saturating_add(added.finished, finished);
    added.unfinished = saturating_add(added.unfinished, unfinished);
    any = true;
    fs::remove(path, ec);
  }
  if (!any) return added;

  InterruptedRuns notice = read_notice(runs_dir).value_or(InterruptedRuns{});
  notice.finished = saturating_add(notice.finished, added.finished);
  notice.unfinished = saturating_add(notice.unfinished, added.unfinished);
  json text{{"finished", notice.finished}, {"unfinished", notice.unfinished}};
  if (auto written = os::replace_file_contents(runs_dir / notice_name, text.dump() + "\n"); !written) {
    TW_WARN(log_targets::execution_commands,
            "the notice of an interrupted run was not written: " + written.error().message());
  }
  return added;
}

Result<std::optional<InterruptedRuns>> take_interrupted_run(const fs::path& runs_dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(runs_dir, ec))) return std::optional<InterruptedRuns>();
  FolderLock lock(runs_dir);
  std::optional<InterruptedRuns> notice = read_notice(runs_dir);
  if (!notice) return notice;
  if (!fs::remove(runs_dir / notice_name, ec) && ec) return fail(AppError::io(ec));
  return notice;
}

void register_run_journal_commands(CommandTable& table) {
  table.add_plain("take_interrupted_run", [](CommandContext&) -> CommandResult {
    auto app_dir = app_config_dir();
    if (!app_dir) return nlohmann::ordered_json(nullptr);
    auto notice = take_interrupted_run(runs_folder(*app_dir));
    if (!notice) return fail(notice.error());
    if (!*notice) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json{{"finished", (*notice)->finished}, {"unfinished", (*notice)->unfinished}};
  });
}

}  // namespace trackweld::execution
