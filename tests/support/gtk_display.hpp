#pragma once
// GTK for tests of the window's parts: one private Xvfb and one gtk_init for the whole test binary
// (GTK cannot be initialised twice, nor survive its display going away).
#include <string>

#include <webkit2/webkit2.h>

namespace trackweld::testing {

// Starts Xvfb on a display number it picks, points DISPLAY at it and initialises GTK, once.
// False when there is no Xvfb or GTK cannot open the display (the caller skips).
bool gtk_on_private_display();

// Runs the default main context on this thread until `done()` holds or `limit_ms` has passed.
template <class Done>
bool pump_gtk_until(Done done, int limit_ms = 20000);

// Runs `body` in the page of `view` as the body of an async function (`arguments`, a floating "a{sv}" GVariant or
// null, are its named parameters) and pumps GTK until it answers. Returns the string it returned; empty when it
// returned something else, failed, or gave no answer within `limit_ms` (the call is then cancelled).
std::string run_page_script(WebKitWebView* view, const char* body, GVariant* arguments = nullptr, int limit_ms = 20000);

}  // namespace trackweld::testing

#include <chrono>
#include <thread>

#include <glib.h>

namespace trackweld::testing {

template <class Done>
bool pump_gtk_until(Done done, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace trackweld::testing
