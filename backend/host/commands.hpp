#pragma once
#include "core/command_table.hpp"

namespace trackweld::host {

// Adds this subsystem's commands to the table.
void register_commands(CommandTable& table);

}  // namespace trackweld::host
