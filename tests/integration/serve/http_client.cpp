/*
 * Speaks HTTP/1.1 over a blocking loopback socket, with one buffer, pending_, behind both ways of
 * reading. receive_more appends socket bytes to it; read_reply and read_until take what they need
 * from its front and leave the rest, so they can follow each other on one connection.
 * wait_for_close reads the socket directly and drops what it gets, so it belongs after the last
 * read. If connecting fails, fd_ stays -1, and later sends and reads report failure at once.
 */
#include "integration/serve/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace trackweld::testing {

namespace http = boost::beast::http;

std::string HttpReply::header(const std::string& lower_case_name) const {
  auto it = headers.find(lower_case_name);
  return it == headers.end() ? std::string() : it->second;
}

HttpConnection::HttpConnection(unsigned short port, std::chrono::milliseconds wait_limit) : wait_limit_(wait_limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // fd_ is set only after connect succeeds, and the destructor closes nothing else, so a socket
  // that fails to connect is closed here.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    fd_ = fd;
  } else if (fd >= 0) {
    ::close(fd);
  }
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpConnection::send(std::string_view raw) {
  // A blocking send may still take only part of the data, so the loop drops what went out and
  // waits again. The limit applies to each wait, not to the whole call.
  while (!raw.empty() && fd_ >= 0) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(wait_limit_.count())) <= 0) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error; the default SIGPIPE would end the
    // test process.
    ssize_t sent = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    raw.remove_prefix(static_cast<std::size_t>(sent));
  }
  return fd_ >= 0;
}

bool HttpConnection::receive_more() {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait_limit_.count())) <= 0) return false;
  char chunk[65536];
  ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) return false;
  pending_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

HttpReply HttpConnection::read_reply() {
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // Without eager, put stops after the header even when body bytes are already in the buffer.
  parser.eager(true);
  for (;;) {
    if (!pending_.empty()) {
      boost::beast::error_code ec;
      std::size_t used = parser.put(boost::asio::buffer(pending_), ec);
      pending_.erase(0, used);
      // need_more means the header is still incomplete: the unused bytes stay in pending_ and are
      // parsed again with the next ones.
      if (ec && ec != http::error::need_more) return {};
      if (parser.is_done()) break;
      if (used > 0 && !pending_.empty()) continue;
    }
    if (!receive_more()) {
      boost::beast::error_code ec;
      // A reply with neither a length nor chunking ends with the connection, so the end of input
      // completes it; one cut short gives status 0.
      parser.put_eof(ec);
      if (ec || !parser.is_done()) return {};
      break;
    }
  }
  HttpReply reply;
  const auto& message = parser.get();
  reply.status = static_cast<int>(message.result_int());
  for (const auto& field : message) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Repeated fields are joined in order: "A: 1" and "a: 2" become "1, 2" under "a".
    auto& slot = reply.headers[name];
    slot = slot.empty() ? std::string(field.value()) : slot + ", " + std::string(field.value());
  }
  reply.body = message.body();
  return reply;
}

std::optional<std::string> HttpConnection::read_until(std::string_view marker) {
  // The whole buffer is searched after each read, so a marker split between two reads is found.
  while (pending_.find(marker) == std::string::npos) {
    if (!receive_more()) return std::nullopt;
  }
  auto end = pending_.find(marker) + marker.size();
  std::string out = pending_.substr(0, end);
  pending_.erase(0, end);
  return out;
}

void HttpConnection::close_sending() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool HttpConnection::wait_for_close() {
  if (fd_ < 0) return true;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait_limit_.count())) <= 0) return false;
    char chunk[4096];
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return true;  // end of stream or reset
  }
}

std::string request_text(std::string_view method, std::string_view target, const HeaderList& headers,
                         std::string_view body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool has_framing = false;
  for (const auto& [name, value] : headers) {
    text += name + ": " + value + "\r\n";
    has_framing = has_framing || name == "Content-Length" || name == "Transfer-Encoding";
  }
  // A POST without a body still gets "Content-Length: 0"; a GET without one gets no framing
  // header.
  if (!has_framing && (!body.empty() || method == "POST")) {
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  text += "\r\n";
  text += body;
  return text;
}

HttpReply exchange(unsigned short port, const std::string& raw_request) {
  HttpConnection connection(port);
  if (!connection.send(raw_request)) return {};
  return connection.read_reply();
}

std::optional<ServeAddress> parse_serve_url(const std::string& url) {
  static const std::regex pattern(R"(^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+)$)");
  std::smatch match;
  if (!std::regex_match(url, match, pattern)) return std::nullopt;
  return ServeAddress{static_cast<unsigned short>(std::stoi(match[1].str())), match[2].str()};
}

}  // namespace trackweld::testing
