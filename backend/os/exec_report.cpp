#include "os/exec_report.hpp"

#include <unistd.h>

#include <cerrno>

namespace trackweld::os {

void write_exec_report(int report_fd, int error) {
  ssize_t ignored = ::write(report_fd, &error, sizeof error);
  (void)ignored;
}

std::optional<int> read_exec_report(int report_fd) {
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report_fd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report_fd);
  if (got == static_cast<ssize_t>(sizeof error)) return error;
  return std::nullopt;
}

}  // namespace trackweld::os
