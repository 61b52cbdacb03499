#include "support/private_mount.hpp"

#include <chrono>

#include "os/process.hpp"

namespace trackweld::testing {

ProgramRun run_on_private_mount(const PrivateMount& mount, const std::vector<std::string>& command) {
  std::filesystem::create_directories(mount.mount_point);
  // It exits 97 when the mount could not be made, and 98 when the seed could not be copied in.
  const std::string script =
      "mount -t tmpfs -o \"$1\" trackweld-test \"$2\" || exit 97\n"
      "if [ -n \"$3\" ]; then cp -R \"$3\"/. \"$2\"/ || exit 98; fi\n"
      "if [ \"$4\" = ro ]; then mount -o remount,ro \"$2\" || exit 97; fi\n"
      "mnt=$2; report=$5; shift 5\n"
      "[ -n \"$report\" ] || exec \"$@\"\n"
      "\"$@\"; code=$?\n"
      "(cd \"$mnt\" && find . -type f -exec sha256sum {} +) > \"$report\"\n"
      "exit $code\n";
  std::vector<std::string> args = {"--mount",
                                   "--propagation",
                                   "private",
                                   "--",
                                   "/bin/sh",
                                   "-c",
                                   script,
                                   "sh",
                                   mount.options,
                                   mount.mount_point.string(),
                                   mount.seed ? mount.seed->string() : "",
                                   mount.read_only_after_seed ? "ro" : "rw",
                                   mount.report ? mount.report->string() : ""};
  args.insert(args.end(), command.begin(), command.end());
  auto result = os::run_and_capture("/usr/bin/unshare", args, std::chrono::minutes(2));
  ProgramRun run;
  if (auto* captured = std::get_if<os::CapturedRun>(&result)) {
    if (auto* code = std::get_if<os::ExitedWithCode>(&captured->status)) run.exit_code = code->code;
    run.stdout_text = captured->stdout_text;
    run.stderr_text = captured->stderr_text;
  }
  return run;
}

}  // namespace trackweld::testing
