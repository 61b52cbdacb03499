#pragma once
#include "core/command_table.hpp"

namespace trackweld::storage {

// Adds this subsystem's commands to the table.
void register_commands(CommandTable& table);

}  // namespace trackweld::storage
