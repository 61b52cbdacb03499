// trackweld: argument parsing and the choice of transport, nothing else.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/application.hpp"
#include "core/json_limits.hpp"
#include "core/product.hpp"
#include "invoke/invoke.hpp"
#include "os/shutdown_signals.hpp"
#include "serve/http_server.hpp"
#if TRACKWELD_HAS_DESKTOP
#include "desktop/desktop_shell.hpp"
#endif

namespace {

constexpr const char* usage_text =
    "Usage:\n"
#if TRACKWELD_HAS_DESKTOP
    "  trackweld [--automation]                      open the TrackWeld window\n"
#else
    "  trackweld                                     this build has no window: the same as serve\n"
#endif
    "  trackweld serve [--host ADDR] [--port N]      serve the UI to a browser on this machine\n"
    "  trackweld invoke COMMAND [ARGS_JSON] [--events]\n"
    "                                                run one command and print its JSON result\n"
    "                                                (ARGS_JSON \"-\": read it from standard input)\n"
    "  trackweld --print-contract                    print the commands, events and plan records the UI may use, as "
    "JSON\n"
    "  trackweld --version | --help\n"
    "\n"
    "Environment: TRACKWELD_LOG=error|warn|info|debug|trace (default info)\n";

constexpr const char* options_text =
    "Options:\n"
#if TRACKWELD_HAS_DESKTOP
    "  --automation       window: let WebKitWebDriver drive it (end-to-end tests)\n"
#else
    "  --automation       window: let WebKitWebDriver drive it (not in this build, which has no window)\n"
#endif
    "  --host ADDR        serve: the address to listen on (default 127.0.0.1)\n"
    "  --port N           serve: the port, 0 for any free one (default 0)\n"
    "  ARGS_JSON          invoke: the command's argument object, as listed below (default {});\n"
    "                     \"-\" reads it from standard input\n"
    "  --events           invoke: print every event on stderr, one JSON line each\n"
    "  --print-contract   print the commands, events and plan records the UI may use, as JSON\n"
    "  -V, --version      print the version\n"
    "  -h, --help         print this help\n"
    "\n"
    "invoke writes its log to standard error from warnings up unless TRACKWELD_LOG is set; the daily log file\n"
    "in the application data folder has the whole level.\n";

// One line per command of the table: its name and the argument object it takes.
std::string commands_text() {
  trackweld::CommandTable table;
  trackweld::app::register_all_commands(table);
  std::string text = "Commands (trackweld invoke COMMAND ARGS_JSON):\n";
  for (const auto& name : table.names()) {
    const trackweld::CommandRow& row = *table.find(name);
    std::string line = "  " + name;
    line.resize(std::max<std::size_t>(line.size() + 1, 28), ' ');
    line += trackweld::argument_synopsis(row.arguments);
    if (row.needs_dialog) line += "  (asks a dialog: window and browser only)";
    if (row.finishes_with) line += "  (waits for " + row.finishes_with->event + ")";
    text += line + "\n";
  }
  return text;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "trackweld: %s\n\n%s", message.c_str(), usage_text);
  return 2;
}

std::optional<unsigned short> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

// --version, --help and --print-contract answer without starting anything.
std::optional<int> answer_at_once(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "--version" || args[0] == "-V") {
    std::printf("trackweld %s\n", trackweld::app_version);
    return 0;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::printf("TrackWeld %s: batch audio replacement for video without re-rendering\n\n%s\n%s\n%s",
                trackweld::app_version, usage_text, options_text, commands_text().c_str());
    return 0;
  }
  if (args[0] == "--print-contract") {
    if (args.size() > 1) return usage_error("--print-contract takes no other argument");
    std::printf("%s\n", trackweld::app::bridge_contract().dump(2).c_str());
    return 0;
  }
  return std::nullopt;
}

enum class Mode { Desktop, Serve, Invoke };

// What the command line asks for: the transport and its options.
struct Launch {
  Mode mode = Mode::Desktop;
  trackweld::serve::ServeOptions serve_options;
#if TRACKWELD_HAS_DESKTOP
  trackweld::desktop::DesktopOptions desktop_options;
#endif
  trackweld::invoke::InvokeOptions invoke_options;
};

// Reads no more than one byte past what a request may hold: the argument reader then refuses the text by its
// size, in the same words as every other transport, and an endless stream cannot fill the memory.
std::string read_standard_input() {
  const std::size_t max_bytes = trackweld::request_json_limits.max_bytes + 1;
  std::string text;
  char buffer[65536];
  for (std::size_t n; text.size() < max_bytes &&
                      (n = std::fread(buffer, 1, std::min(sizeof buffer, max_bytes - text.size()), stdin)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

// Each reader returns the exit code of a usage error, or nothing when the options are fine.
std::optional<int> read_invoke_options(const std::vector<std::string>& args,
                                       trackweld::invoke::InvokeOptions& options) {
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--events") options.print_events = true;
    else positional.push_back(args[i]);
  }
  if (positional.empty() || positional.size() > 2) return usage_error("invoke takes COMMAND and an optional ARGS_JSON");
  options.command = positional[0];
  if (positional.size() == 2) options.arguments_text = positional[1];
  // "-": the argument object comes from standard input, for plans longer than one command-line
  // argument may be (the system caps a single argument at 128 KiB, about 80 operations).
  if (options.arguments_text == "-") options.arguments_text = read_standard_input();
  return std::nullopt;
}

std::optional<int> read_serve_options(const std::vector<std::string>& args, trackweld::serve::ServeOptions& options) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--host" && i + 1 < args.size()) {
      options.host = args[++i];
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      auto port = parse_port(args[++i]);
      if (!port) return usage_error("--port takes a number from 0 to 65535");
      options.port = *port;
    } else {
      return usage_error("unknown serve option " + args[i]);
    }
  }
  return std::nullopt;
}

std::optional<int> read_window_options(const std::vector<std::string>& args, Launch& launch) {
  for (const auto& arg : args) {
#if TRACKWELD_HAS_DESKTOP
    if (arg == "--automation") launch.desktop_options.allow_automation = true;
    else
#endif
      return usage_error("unknown argument " + arg);
  }
#if !TRACKWELD_HAS_DESKTOP
  (void)launch;  // a build without a window has no window options
#endif
  return std::nullopt;
}

// The launch the arguments ask for, or the exit code of a usage error.
std::variant<Launch, int> parse_launch(const std::vector<std::string>& args) {
  Launch launch;
  std::optional<int> refused;
  if (!args.empty() && args[0] == "invoke") {
    launch.mode = Mode::Invoke;
    refused = read_invoke_options(args, launch.invoke_options);
  } else if (!args.empty() && args[0] == "serve") {
    launch.mode = Mode::Serve;
    refused = read_serve_options(args, launch.serve_options);
  } else {
    refused = read_window_options(args, launch);
  }
  if (refused) return *refused;
  return launch;
}

int start_serve(trackweld::app::Application& application, const trackweld::serve::ServeOptions& options) {
  int code = trackweld::serve::run_serve(application.dispatcher(), application.events(), options);
  application.shutdown();
  return code;
}

// The window, or the browser when there is no display (or no window in this build).
int start_window(trackweld::app::Application& application, const Launch& launch) {
#if TRACKWELD_HAS_DESKTOP
  auto code = trackweld::desktop::run_desktop(application.dispatcher(), application.events(), application.dialogs(),
                                              launch.desktop_options);
  if (!code) {
    std::fprintf(stderr, "trackweld: no display is available; serving the UI to a browser instead\n");
    code = trackweld::serve::run_serve(application.dispatcher(), application.events(), launch.serve_options);
  }
#else
  std::fprintf(stderr, "trackweld: this build has no window; serving the UI to a browser instead\n");
  std::optional<int> code =
      trackweld::serve::run_serve(application.dispatcher(), application.events(), launch.serve_options);
#endif
  application.shutdown();
  return *code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trackweld;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto answered = answer_at_once(args)) return *answered;
  auto parsed = parse_launch(args);
  if (auto* refused = std::get_if<int>(&parsed)) return *refused;
  Launch& launch = std::get<Launch>(parsed);

  // Before any thread exists: SIGINT/SIGTERM are read from a signalfd by whichever transport runs.
  os::block_shutdown_signals();
  os::shutdown_signal_fd();

  app::start_logging(launch.mode == Mode::Invoke ? app::StderrLog::WarningsUnlessAsked : app::StderrLog::Everything);
  app::finish_interrupted_runs();
  app::Application application;
  // The start-up check fills the status shown by the window; one invoked command has no window, and
  // get_ffmpeg_status computes the status itself when nothing is cached, so invoke skips it rather than
  // run an extra "-version" beside the command it was asked for.
  if (launch.mode != Mode::Invoke) application.start_setup_task();
  // Without a native dialog, serve asks the page to show its own.
  launch.serve_options.dialogs = &application.dialogs();

  switch (launch.mode) {
    case Mode::Invoke: return invoke::run_invoke(application, launch.invoke_options);
    case Mode::Serve: return start_serve(application, launch.serve_options);
    case Mode::Desktop: return start_window(application, launch);
  }
  return 0;
}
