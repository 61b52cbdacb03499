#pragma once
// Starting a desktop helper (the link handler, the file manager) that must outlive the command
// that asked for it and must not be tied to our process: it is started in its own session through
// an intermediate child that exits at once and is reaped here, so no child is ever left unreaped
// and no thread waits for a browser to close. Never through a shell.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace trackweld::os {

// Starts `program` (an exact file, not looked up) with `args`; standard streams go to /dev/null.
// Returns once the program has been executed, or the reason it could not be started.
std::error_code launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace trackweld::os
