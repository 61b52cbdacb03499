#include "execution/commands.hpp"

namespace trackweld::execution {

void register_commands(CommandTable& table) {}

}  // namespace trackweld::execution
