/*
 * Returns an empty result at once and uses none of its arguments.
 */
#include "platform/desktop_shell.hpp"

namespace trackweld::platform {

std::optional<int> run_desktop(Dispatcher&, EventBus&, DialogSlot&, const DesktopOptions&) { return std::nullopt; }

}  // namespace trackweld::platform
