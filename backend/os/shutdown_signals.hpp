#pragma once
// SIGINT and SIGTERM are blocked in every thread (block_shutdown_signals runs in main before any
// thread exists) and read from a signalfd instead, so each transport can wait for them in its own loop
// (poll, GLib source, Asio descriptor) and shut down cleanly.
namespace trackweld::os {

void block_shutdown_signals();
// A non-blocking signalfd for SIGINT/SIGTERM; readable once such a signal arrived. Created on first call.
int shutdown_signal_fd();

}  // namespace trackweld::os
