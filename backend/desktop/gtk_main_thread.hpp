#pragma once
// The one way to reach the GTK main thread: GTK and WebKit are touched only there.
#include <functional>

namespace trackweld::desktop {

// Runs the work on the GTK main thread on its next turn of the main loop, in the order posted.
// Work posted after the main loop has stopped never runs.
void run_on_gtk_thread(std::function<void()> work);

}  // namespace trackweld::desktop
