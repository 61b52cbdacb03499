// Every command's argument decoding, through the real dispatcher: the argument text is parsed and decoded
// exactly as a transport would hand it over, but what a command would do is never run (it would start
// ffmpeg, open dialogs or write files). Input: the command's name, a line break, then the argument text.
#include "app/application.hpp"
#include "core/command_table.hpp"
#include "core/protocol.hpp"
#include "desktop/desktop_protocol.hpp"
#include "support/command_wiring.hpp"

using namespace trackweld;

namespace {
// Every command of the real table under its own name and decoder; a command that decodes is answered with null
// instead of running.
void add_decoders(CommandTable& table) {
  CommandTable real;
  app::register_all_commands(real);
  for (const auto& name : real.names()) {
    const CommandRow* row = real.find(name);
    table.add(CommandRow{name, DispatchMode::Synchronous, [bind = row->bind](const Json& object) -> BoundCommand {
                           (void)bind(object);
                           return [](CommandContext&) -> CommandResult { return nlohmann::ordered_json(); };
                         }});
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::CommandWiring fixture({add_decoders, nullptr, 1});
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string name(input.substr(0, line_end));
  const auto arguments = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  bool answered = false;
  fixture.dispatcher().run(protocol::decode_request(fixture.table(), name, arguments), [&](DispatchOutcome outcome) {
    answered = true;
    // Whatever came back must be sendable to the page.
    (void)desktop::reply_envelope(outcome);
  });
  if (!answered) __builtin_trap();  // every call is answered exactly once, here on this thread
  return 0;
}
