/*
 * Gives the fault tests their view of processes and files, and a slowed ffmpeg to strike at. The
 * paced script appends its pid to a `pids` file beside itself and recorded_pids reads that file
 * back, so both must get the same folder. Apart from that file the functions share no state, and
 * each call reads /proc or the disk afresh.
 */
#include "integration/faults/fault_support.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include "integration/download/download_support.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

namespace fs = std::filesystem;

std::vector<ProcessEntry> children_of(pid_t parent) {
  std::vector<ProcessEntry> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    pid_t pid = 0;
    // from_chars fails on names that do not begin with a digit, such as "self", which drops the
    // entries that are not processes.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // gone meanwhile
    // "PID (COMM) STATE PPID ...": the command may hold spaces and parentheses, so read from the last ')'.
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = '?';
    pid_t ppid = 0;
    rest >> state >> ppid;
    // For "12 (a) b) S 7 ..." the command is "a) b", the state 'S' and the parent 7.
    if (ppid == parent) children.push_back({pid, state, stat.substr(open + 1, close - open - 1)});
  }
  return children;
}

std::string describe(const std::vector<ProcessEntry>& processes) {
  std::string text;
  for (const auto& p : processes) text += std::to_string(p.pid) + " " + p.state + " " + p.command + "; ";
  return text;
}

std::map<std::string, std::string> folder_fingerprint(const fs::path& folder) {
  std::map<std::string, std::string> prints;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // Keys are relative, so prints of a folder compare by content and place below it; empty
    // subfolders leave no entry.
    prints[fs::relative(entry.path(), folder).string()] = sha256_hex(read_file(entry.path()));
  }
  return prints;
}

void write_bash_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/bash\n" + body);
  fs::permissions(path, fs::perms(0755));
}

fs::path write_paced_ffmpeg(const fs::path& folder, double read_rate) {
  fs::path path = folder / "ffmpeg";
  // -readrate is an input option and must stand before the -i it slows: at 2.0, "-i a -i b"
  // becomes "-readrate 2.000000 -i a -readrate 2.000000 -i b". `$$` stays the right pid because
  // exec keeps the process, and the absolute path keeps the script from finding itself through
  // PATH.
  write_bash_script(path, "echo $$ >> '" + (folder / "pids").string() +
                              "'\n"
                              "args=()\n"
                              "for a in \"$@\"; do\n"
                              "  if [ \"$a\" = -i ]; then args+=(-readrate " +
                              std::to_string(read_rate) +
                              "); fi\n"
                              "  args+=(\"$a\")\n"
                              "done\n"
                              "exec /usr/bin/ffmpeg \"${args[@]}\"\n");
  return path;
}

std::vector<pid_t> recorded_pids(const fs::path& folder) {
  std::vector<pid_t> pids;
  std::ifstream in(folder / "pids");
  // Pids come in the order the script was started, the latest last; without a file the list is
  // empty.
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

}  // namespace trackweld::testing
