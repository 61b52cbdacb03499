#pragma once
// The desktop window: GTK + WebKitGTK showing the embedded UI through a custom scheme.
#include <optional>

#include "core/command_table.hpp"
#include "core/dialogs.hpp"
#include "core/events.hpp"

namespace trackweld::desktop {

struct DesktopOptions {
  bool allow_automation = false;  // --automation, for WebKitWebDriver
};

// Runs the window until it is closed or SIGINT/SIGTERM arrives; returns the exit code.
// Returns nothing when no display is available (the caller falls back to serve mode).
std::optional<int> run_desktop(Dispatcher& dispatcher, EventBus& events, DialogSlot& dialogs,
                               const DesktopOptions& options);

}  // namespace trackweld::desktop
