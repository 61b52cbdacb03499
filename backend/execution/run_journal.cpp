#include "execution/run_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "core/logging.hpp"

namespace trackweld::execution {

namespace {

std::string random_hex16() {
  std::random_device device;
  std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = 16; i-- > 0; value >>= 4) text[i] = digits[value & 0xF];
  return text;
}

}  // namespace

std::string process_start_time() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name (field 2) is in parentheses and may hold spaces and ")": fields 3 on follow the last ")".
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int number = 3; fields >> field; ++number) {
    if (number == 22) return field;
  }
  return {};
}

RunJournal::RunJournal(const std::optional<std::filesystem::path>& folder, const std::string& execution_id,
                       std::size_t operations) {
  if (!folder) return;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    TW_WARN(log_targets::runner, "no run journal: cannot create " + folder->string() + ": " + ec.message());
    return;
  }
  const auto path = *folder / ("run-" + std::to_string(::getpid()) + "-" + random_hex16() + ".jsonl");
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    TW_WARN(log_targets::runner, "no run journal: cannot create " + path.string() + ": " + std::strerror(errno));
    return;
  }
  path_ = path;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  append({{"kind", "run"},
          {"executionId", execution_id},
          {"pid", ::getpid()},
          {"processStart", process_start_time()},
          {"operations", operations},
          {"startedAt", utc_timestamp(std::chrono::duration_cast<std::chrono::seconds>(now).count())}});
}

void RunJournal::finish() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (path_) {
    std::error_code ec;
    std::filesystem::remove(*path_, ec);
    if (ec) TW_WARN(log_targets::runner, "cannot remove the run journal " + path_->string() + ": " + ec.message());
    path_.reset();
  }
}

void RunJournal::started(const std::string& operation_id, const std::string& output, const std::string& temporary) {
  append({{"kind", "started"}, {"operationId", operation_id}, {"output", output}, {"temporary", temporary}});
}

void RunJournal::ended(const std::string& operation_id, const char* status) {
  append({{"kind", "ended"}, {"operationId", operation_id}, {"status", status}});
}

void RunJournal::append(const nlohmann::ordered_json& line) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  // Paths that are not valid UTF-8 are written with the replacement character: the reader only needs the
  // temporary names, which this program made (its folder part aside) from the final name.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      give_up(std::string("cannot write the run journal: ") + std::strerror(n < 0 ? errno : ENOSPC));
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fdatasync(fd_) != 0) give_up(std::string("cannot sync the run journal: ") + std::strerror(errno));
}

// Called with mutex_ held. A journal with a torn line would only mislead the next start: it goes.
void RunJournal::give_up(const std::string& why) {
  TW_WARN(log_targets::runner, why + " (" + path_->string() + "); the run goes on without it");
  ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::remove(*path_, ec);
  path_.reset();
}

}  // namespace trackweld::execution
