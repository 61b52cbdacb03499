#pragma once
// The pure half of the desktop window: what the page may post, what it gets back, which addresses
// belong to the app, and how file-dialog filters are spelled. No GTK here, so all of it is unit-tested.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"

namespace trackweld::platform::desktop {

// The origin the UI is served from; everything else is outside the app.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://localhost";

// Keeps the page to its own origin. Inline styles stay allowed (React sets style attributes);
// data: and blob: URLs are what the page builds itself (inlined images, the report download).
inline constexpr const char* content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; font-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A command call {name, args}; args is an empty object when the page left it out.
struct CommandMessage {
  std::string name;
  nlohmann::json args;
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

PageMessage parse_page_message(std::string_view text);

// The reply envelope the page's bridge opens: {"ok": value} | {"error": {kind, message}} | {"refusal": text}.
std::string reply_envelope(const DispatchOutcome& outcome);
// The reply to a query: the application version, or a refusal for a query the shell does not know.
std::string query_reply(const QueryMessage& query);

// JSON text that never throws: bytes that are not UTF-8 (a file name, say) are replaced.
std::string safe_dump(const nlohmann::ordered_json& value);

// The path of an app:// address ("/assets/x.js"), or nothing when it is outside the app's origin.
// Query and fragment are dropped.
std::optional<std::string> app_path_of(std::string_view uri);

// Links the system's default handler may open: web pages and mail only.
bool is_external_link(std::string_view uri);

// "mov" → "*.[mM][oO][vV]": a glob that matches the extension whatever its letter case.
std::string case_insensitive_glob(std::string_view extension);

}  // namespace trackweld::platform::desktop
