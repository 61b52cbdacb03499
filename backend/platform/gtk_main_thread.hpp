#pragma once
// The one way to reach the GTK main thread: GTK and WebKit are touched only there.
#include <functional>

namespace trackweld::platform::desktop {

// Runs the work on the GTK main thread: at once when called there, otherwise as soon as the main
// loop is idle. Work posted after the main loop has stopped never runs.
void run_on_gtk_thread(std::function<void()> work);

}  // namespace trackweld::platform::desktop
