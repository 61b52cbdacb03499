#pragma once
#include "core/command_table.hpp"

namespace trackweld::commands {

// Adds this subsystem's commands to the table.
void register_commands(CommandTable& table);

}  // namespace trackweld::commands
