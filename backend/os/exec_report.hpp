#pragma once
// How a started child tells its parent that exec failed: the child writes its errno into a close-on-exec pipe
// and exits; a successful exec closes the pipe without a word. Both halves are here so that every starter of a
// program reads the report the same way.
#include <optional>

namespace trackweld::os {

// In the child (after fork or vfork; async-signal-safe): writes `error` to the report pipe's write end.
void write_exec_report(int report_fd, int error);

// In the parent, once the child has exec'd or given up: reads the report end until it closes, then closes it.
// The errno the child reported; none when the exec went through (the pipe closed without a word).
std::optional<int> read_exec_report(int report_fd);

}  // namespace trackweld::os
