// trackweld: argument parsing and the choice of transport, nothing else.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.hpp"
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
    "  trackweld --print-contract                    print the commands and events the UI may use, as JSON\n"
    "  trackweld --version | --help\n"
    "\n"
    "Environment: TRACKWELD_LOG=error|warn|info|debug|trace (default info)\n";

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

}  // namespace

int main(int argc, char** argv) {
  using namespace trackweld;
  std::vector<std::string> args(argv + 1, argv + argc);

  if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
    std::printf("trackweld %s\n", app_version);
    return 0;
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("TrackWeld %s: batch audio replacement for video without re-rendering\n\n%s", app_version, usage_text);
    return 0;
  }

  if (!args.empty() && args[0] == "--print-contract") {
    if (args.size() > 1) return usage_error("--print-contract takes no other argument");
    std::printf("%s\n", app::bridge_contract().dump(2).c_str());
    return 0;
  }

  enum class Mode { Desktop, Serve, Invoke } mode = Mode::Desktop;
  platform::ServeOptions serve_options;
#if TRACKWELD_HAS_DESKTOP
  platform::DesktopOptions desktop_options;
#endif
  app::InvokeOptions invoke_options;

  if (!args.empty() && args[0] == "invoke") {
    mode = Mode::Invoke;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--events") invoke_options.print_events = true;
      else positional.push_back(args[i]);
    }
    if (positional.empty() || positional.size() > 2)
      return usage_error("invoke takes COMMAND and an optional ARGS_JSON");
    invoke_options.command = positional[0];
    if (positional.size() == 2) invoke_options.arguments_text = positional[1];
    // "-": the argument object comes from standard input, for plans longer than one command-line
    // argument may be (the system caps a single argument at 128 KiB, about 80 operations).
    if (invoke_options.arguments_text == "-") {
      std::string text;
      char buffer[65536];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) text.append(buffer, n);
      invoke_options.arguments_text = std::move(text);
    }
  } else if (!args.empty() && args[0] == "serve") {
    mode = Mode::Serve;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--host" && i + 1 < args.size()) {
        serve_options.host = args[++i];
      } else if (args[i] == "--port" && i + 1 < args.size()) {
        auto port = parse_port(args[++i]);
        if (!port) return usage_error("--port takes a number from 0 to 65535");
        serve_options.port = *port;
      } else {
        return usage_error("unknown serve option " + args[i]);
      }
    }
  } else {
    for (const auto& arg : args) {
#if TRACKWELD_HAS_DESKTOP
      if (arg == "--automation") desktop_options.allow_automation = true;
      else
#endif
        return usage_error("unknown argument " + arg);
    }
  }

  // Before any thread exists: SIGINT/SIGTERM are read from a signalfd by whichever transport runs.
  platform::block_shutdown_signals();
  platform::shutdown_signal_fd();

  app::start_logging();
  app::Application application;
  // The start-up check fills the status shown by the window; one invoked command has no window, and
  // get_ffmpeg_status computes the status itself when nothing is cached, so invoke skips it rather than
  // run an extra "-version" beside the command it was asked for.
  if (mode != Mode::Invoke) application.start_setup_task();
  // Without a native dialog, serve asks the page to show its own.
  serve_options.dialogs = &application.dialogs();

  switch (mode) {
    case Mode::Invoke: return app::run_invoke(application, invoke_options);
    case Mode::Serve: {
      int code = platform::run_serve(application.dispatcher(), application.events(), serve_options);
      application.shutdown();
      return code;
    }
    case Mode::Desktop: {
#if TRACKWELD_HAS_DESKTOP
      auto code =
          platform::run_desktop(application.dispatcher(), application.events(), application.dialogs(), desktop_options);
      if (!code) {
        std::fprintf(stderr, "trackweld: no display is available; serving the UI to a browser instead\n");
        code = platform::run_serve(application.dispatcher(), application.events(), serve_options);
      }
#else
      std::fprintf(stderr, "trackweld: this build has no window; serving the UI to a browser instead\n");
      std::optional<int> code = platform::run_serve(application.dispatcher(), application.events(), serve_options);
#endif
      application.shutdown();
      return *code;
    }
  }
  return 0;
}
