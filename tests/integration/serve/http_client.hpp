#pragma once
// A small blocking HTTP/1.1 client for the serve-mode tests: raw request text in (so a test can send
// malformed or hostile requests), parsed replies out. Every wait is bounded.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trackweld::testing {

struct HttpReply {
  int status = 0;  // 0: no reply (the connection ended or the wait ran out)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_case_name) const;
};

class HttpConnection {
 public:
  explicit HttpConnection(unsigned short port, std::chrono::milliseconds wait_limit = std::chrono::seconds(20));
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool is_connected() const { return fd_ >= 0; }
  // False when the server no longer takes data.
  bool send(std::string_view raw);
  HttpReply read_reply();
  // Raw bytes until `marker` has arrived (everything read so far is returned, marker included);
  // none when the connection ended or the wait ran out first.
  std::optional<std::string> read_until(std::string_view marker);
  // True when the server closes the connection (within the wait limit).
  bool wait_for_close();
  // Tells the server that nothing more will be sent (a half close); replies can still be read.
  void close_sending();

 private:
  // Appends what arrives to pending_; false on end of stream, error or timeout.
  bool receive_more();

  int fd_ = -1;
  std::chrono::milliseconds wait_limit_;
  std::string pending_;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "METHOD target HTTP/1.1" with the given headers (in order) and a Content-Length when there is a body
// (unless the headers already say how the body is framed).
std::string request_text(std::string_view method, std::string_view target, const HeaderList& headers,
                         std::string_view body = {});

// Sends one request on a fresh connection and reads its reply.
HttpReply exchange(unsigned short port, const std::string& raw_request);

struct ServeAddress {
  unsigned short port = 0;
  std::string token;
};
// Parses "http://127.0.0.1:PORT/?token=HEX".
std::optional<ServeAddress> parse_serve_url(const std::string& url);

}  // namespace trackweld::testing
