#include "serve/access_policy.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <boost/asio/ip/address.hpp>

#include "core/percent_decode.hpp"
#include "core/text.hpp"

namespace trackweld::serve {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A header's optional white space is spaces and tabs only.
constexpr std::string_view header_blanks = " \t";

bool is_ip_literal(std::string_view name) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(name), ec);
  return !ec;
}

struct HostAndPort {
  std::string name;  // lower case, brackets removed
  std::optional<std::string> port;
};

std::optional<HostAndPort> parse_host_header(std::string_view header) {
  header = text::trim(header, header_blanks);
  if (header.empty()) return std::nullopt;
  HostAndPort out;
  std::string_view rest;
  if (header.front() == '[') {
    auto close = header.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.name = lower(header.substr(1, close - 1));
    rest = header.substr(close + 1);
  } else {
    auto colon = header.find(':');
    out.name = lower(header.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : header.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
    out.port = std::string(rest.substr(1));
  }
  return out;
}

}  // namespace

std::optional<std::string> random_token_hex(std::size_t byte_count) {
  std::string bytes(byte_count, '\0');
  std::size_t filled = 0;
  while (filled < byte_count) {
    ssize_t got = ::getrandom(bytes.data() + filled, byte_count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(byte_count * 2);
  for (unsigned char b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 0x0f]);
  }
  return hex;
}

bool same_secret(std::string_view a, std::string_view b) {
  // The length of the token is no secret (it is fixed); its contents are compared without an early exit.
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

RequestTarget split_target(std::string_view target) {
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return {std::string(target), ""};
  return {std::string(target.substr(0, mark)), std::string(target.substr(mark + 1))};
}

std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    if (key != name) continue;
    return text::percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                                text::PlusSign::Space);
  }
  return std::nullopt;
}

std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    auto semicolon = cookie_header.find(';');
    std::string_view pair = text::trim(cookie_header.substr(0, semicolon), header_blanks);
    cookie_header = semicolon == std::string_view::npos ? std::string_view() : cookie_header.substr(semicolon + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::trim(pair.substr(0, eq), header_blanks) != name) continue;
    std::string_view value = text::trim(pair.substr(eq + 1), header_blanks);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

std::string url_host(std::string_view host) {
  if (host.find(':') != std::string_view::npos && !host.starts_with("[")) return "[" + std::string(host) + "]";
  return std::string(host);
}

AccessPolicy::AccessPolicy(std::string token, std::vector<std::string> bound_names, unsigned short port,
                           bool is_wildcard_bind)
    : token_(std::move(token)), port_(port), is_wildcard_bind_(is_wildcard_bind) {
  names_.push_back("localhost");
  for (auto& name : bound_names) {
    std::string plain = lower(name);
    if (plain.size() >= 2 && plain.front() == '[' && plain.back() == ']') plain = plain.substr(1, plain.size() - 2);
    if (!plain.empty() && std::find(names_.begin(), names_.end(), plain) == names_.end()) names_.push_back(plain);
  }
}

bool AccessPolicy::is_allowed_host(std::string_view host_header) const {
  auto host = parse_host_header(host_header);
  if (!host) return false;
  // Browsers leave the default port out of the Host header.
  const bool port_matches = host->port ? *host->port == std::to_string(port_) : port_ == 80;
  if (!port_matches) return false;
  if (std::find(names_.begin(), names_.end(), host->name) != names_.end()) return true;
  // Bound to every interface, the server is reached by whatever address the client used; an IP literal
  // cannot be rebound the way a DNS name can.
  return is_wildcard_bind_ && is_ip_literal(host->name);
}

bool AccessPolicy::is_same_origin(std::string_view origin, std::string_view host_header) {
  return lower(text::trim(origin, header_blanks)) == "http://" + lower(text::trim(host_header, header_blanks));
}

std::string AccessPolicy::cookie_name() const { return "trackweld_token_" + std::to_string(port_); }

std::string AccessPolicy::token_cookie() const {
  return cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace trackweld::serve
