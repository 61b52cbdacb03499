#pragma once
#include "core/command_table.hpp"

namespace trackweld::execution {

// Adds this subsystem's commands to the table.
void register_commands(CommandTable& table);

}  // namespace trackweld::execution
