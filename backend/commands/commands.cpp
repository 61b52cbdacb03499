#include "commands/commands.hpp"

#include "commands/platform_info.hpp"

namespace trackweld::commands {

void register_commands(CommandTable& table) {
  table.add_plain("get_platform_info", [](CommandContext&) -> CommandResult { return platform_info(); });
}

}  // namespace trackweld::commands
