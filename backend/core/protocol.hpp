#pragma once
// The one way a request becomes a command and a command's outcome becomes a reply, whatever carries them
// (the window's script messages, `serve`'s HTTP, `invoke`'s command line). Transports keep only their
// framing; what is refused, and with which words, is decided here.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/json_limits.hpp"

namespace trackweld::protocol {

// Keeps the page to its own origin, in the window's app:// scheme and in `serve` alike. Inline styles stay
// allowed (React sets style attributes); data: images are what a page may build itself. Nothing else from
// anywhere else: no scripts, frames, plug-ins, form posts or connections.
inline constexpr const char* content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "media-src 'self'; font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// Why an argument text could not be read: a key given twice, or not JSON at all.
struct UnreadableArguments {
  bool is_duplicate_key = false;
  std::string detail;  // "duplicate field `path`" for a repeated key
};
using ReadArguments = std::expected<nlohmann::json, UnreadableArguments>;

// The argument text of a request; an empty text is an empty object. A key given twice anywhere is refused
// rather than resolved to its last value, which a caller could not have meant, and so is a text past
// `request_json_limits` (json_limits.hpp), whichever transport brought it.
ReadArguments read_arguments(std::string_view argument_text);
// The refusal's words for arguments that could not be read ("the arguments nest deeper than 64 levels").
std::string unreadable_arguments_text(const JsonReadError& error);

// Command name + argument text → the command ready to run, or the bridge's plain-text refusal.
DecodedRequest decode_request(const CommandTable& table, const std::string& name, std::string_view argument_text);
// The same for arguments a transport has already read from its own message (the window's).
DecodedRequest decode_read_request(const CommandTable& table, const std::string& name, const ReadArguments& arguments);
// The same for an argument value built in process.
DecodedRequest decode_object_request(const CommandTable& table, const std::string& name,
                                     const nlohmann::json& argument_object);

// A reply before its framing: what it is, and its body (JSON text of the value or of the error object,
// or the refusal's plain text).
enum class ReplyKind { Value, Error, Refusal };
struct Reply {
  ReplyKind kind;
  std::string body;
};
Reply make_reply(const DispatchOutcome& outcome);

// The window's envelope: {"ok": value} | {"error": {kind, message}} | {"refusal": text}.
std::string reply_envelope(const DispatchOutcome& outcome);

// JSON text that never throws: bytes that are not UTF-8 (a file name, say) are replaced.
std::string safe_dump(const nlohmann::ordered_json& value);

}  // namespace trackweld::protocol
