#include "storage/commands.hpp"

namespace trackweld::storage {

void register_commands(CommandTable& table) {}

}  // namespace trackweld::storage
