#pragma once
// Runs a program with a fresh tmpfs mounted over one folder, in a private mount namespace that ends with the
// program: what the program sees there (a small or read-only file system) no other process sees, and the mount
// goes when it ends. Needs a machine that lets the test make such a namespace (unprivileged user namespaces, or
// root): a run that ends with exit code 97 (or -1, unshare itself not run) could not make it here, and the test
// skips, showing stderr_text.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace trackweld::testing {

struct PrivateMount {
  std::filesystem::path mount_point;  // made when missing
  std::string options;                // tmpfs mount options: "size=64k", "ro"
  // Copied into the fresh file system before the program starts.
  std::optional<std::filesystem::path> seed = std::nullopt;
  // Mounted read-only again once seeded.
  bool read_only_after_seed = false;
  // Receives what the file system holds when the program has ended (sha256sum lines, "./name"), before it goes.
  std::optional<std::filesystem::path> report = std::nullopt;
};

// `command` is the program's absolute path, then its arguments; bounded at two minutes. It exits 98 when the
// seed could not be copied in.
ProgramRun run_on_private_mount(const PrivateMount& mount, const std::vector<std::string>& command);

}  // namespace trackweld::testing
