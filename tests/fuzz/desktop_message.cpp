// What the page posts to the window's bridge, and the addresses the window is asked to load or open.
#include <string>

#include "desktop/desktop_protocol.hpp"

using namespace trackweld;
using namespace trackweld::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = parse_page_message(text);
  if (auto* command = std::get_if<CommandMessage>(&message)) {
    // Arguments that are not an object are the dispatcher's to refuse, with the command's name.
    (void)reply_envelope(BridgeRefusal{"command " + command->name + " not found"});
  } else if (auto* query = std::get_if<QueryMessage>(&message)) {
    (void)query_reply(*query);
  } else {
    (void)reply_envelope(BridgeRefusal{std::get<UnreadableMessage>(message).refusal});
  }
  if (auto path = app_path_of(text)) {
    if (!path->starts_with('/')) __builtin_trap();
  }
  (void)is_external_link(text);
  (void)case_insensitive_glob(text.substr(0, 64));
  return 0;
}
