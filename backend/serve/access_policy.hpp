#pragma once
// Who may talk to `trackweld serve`: the API can write files and start processes, so every API request
// must carry the per-launch token, name this server in its Host header (a rebound DNS name cannot),
// and come from the server's own origin when a browser says where it comes from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trackweld::serve {

// A fresh random secret of `byte_count` bytes from the kernel's generator, as lower-case hex;
// none when the generator cannot be read.
std::optional<std::string> random_token_hex(std::size_t byte_count = 32);

// Equality whose running time does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

struct RequestTarget {
  std::string path;   // before '?'
  std::string query;  // after '?', without it
};
RequestTarget split_target(std::string_view target);

// The value of `name` in an application/x-www-form-urlencoded query (percent escapes decoded).
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);
// The value of cookie `name` in a Cookie header.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// How the server's address is written in a URL: IPv6 addresses in brackets.
std::string url_host(std::string_view host);

class AccessPolicy {
 public:
  // bound_names: the names this server answers to (the --host text, the bound address);
  // "localhost" is always one of them. A wildcard bind (0.0.0.0, ::) also answers to any IP literal.
  AccessPolicy(std::string token, std::vector<std::string> bound_names, unsigned short port, bool is_wildcard_bind);

  const std::string& token() const { return token_; }
  bool is_token(std::string_view candidate) const { return same_secret(candidate, token_); }

  // The Host header names this server: one of its names (or an IP literal for a wildcard bind) with its port.
  bool is_allowed_host(std::string_view host_header) const;
  // A present Origin must be this server's own origin as the request's (already allowed) Host names it.
  static bool is_same_origin(std::string_view origin, std::string_view host_header);

  // One cookie per port: several servers on one machine share the cookie jar of 127.0.0.1.
  std::string cookie_name() const;
  // The Set-Cookie value that hands the token to the page.
  std::string token_cookie() const;

 private:
  std::string token_;
  std::vector<std::string> names_;  // lower case, IPv6 without brackets
  unsigned short port_;
  bool is_wildcard_bind_;
};

}  // namespace trackweld::serve
