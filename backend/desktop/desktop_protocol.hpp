#pragma once
// The pure half of the desktop window: what the page may post, what it gets back, which addresses
// belong to the app, and how file-dialog filters are spelled. No GTK here, so all of it is unit-tested.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/protocol.hpp"

namespace trackweld::desktop {

// The origin the UI is served from; everything else is outside the app.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://localhost";

// A command call {name, args}; args is an empty object when the page left it out. A key given twice
// inside args, or args past the limits of every request, is kept here for the protocol to refuse with the
// same words as every other transport.
struct CommandMessage {
  std::string name;
  nlohmann::json args;
  std::optional<protocol::UnreadableArguments> unreadable_args;

  protocol::ReadArguments arguments() const;
};
// A question to the shell itself, such as {query: "appVersion"}.
struct QueryMessage {
  std::string query;
};
// A message the bridge cannot read; the text is the refusal sent back.
struct UnreadableMessage {
  std::string refusal;
};
using PageMessage = std::variant<CommandMessage, QueryMessage, UnreadableMessage>;

// The message holds the arguments one level down, beside the command's name: the arguments themselves get
// the limits of every other transport. Arguments nested too deep are told apart from the rest of the message
// when the name comes before them, as the page's bridge writes it.
inline constexpr JsonLimits page_message_json_limits{request_json_limits.max_bytes + 64 * 1024,
                                                     request_json_limits.max_depth + 1};
PageMessage parse_page_message(std::string_view text);

// The reply envelope the page's bridge opens: {"ok": value} | {"error": {kind, message}} | {"refusal": text}.
using protocol::reply_envelope;
// The reply to a query: the application version, or a refusal for a query the shell does not know.
std::string query_reply(const QueryMessage& query);

using protocol::safe_dump;

// The path of an app:// address ("/assets/x.js"), or nothing when it is outside the app's origin.
// Query and fragment are dropped.
std::optional<std::string> app_path_of(std::string_view uri);

// Links the system's default handler may open: web pages and mail only.
bool is_external_link(std::string_view uri);

// "mov" → "*.[mM][oO][vV]": a glob that matches the extension whatever its letter case.
std::string case_insensitive_glob(std::string_view extension);

// The local paths named by a dropped text/uri-list: file URIs of this machine, percent-decoded, in
// order. Comment lines, other schemes, other hosts and entries that do not decode are left out.
std::vector<std::string> file_paths_from_uri_list(std::string_view uri_list);

// Which positions of a drag moving over the window are told to the page: only a changed position, and
// no more than one per interval (the pointer reports far more often than the page needs to redraw).
class DragPositionFilter {
 public:
  explicit DragPositionFilter(std::int64_t interval_ms = 33) : interval_ms_(interval_ms) {}
  bool should_send(double x, double y, std::int64_t now_ms);
  // A new drag starts fresh.
  void reset() { has_sent_ = false; }

 private:
  std::int64_t interval_ms_;
  bool has_sent_ = false;
  double last_x_ = 0;
  double last_y_ = 0;
  std::int64_t last_ms_ = 0;
};

}  // namespace trackweld::desktop
