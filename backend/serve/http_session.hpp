#pragma once
// One HTTP/1.1 connection of `trackweld serve`: reads a request header, decides whether the sender may
// ask for that at all, reads the body only then, and answers; then the next request on the same connection.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "assets/ui_assets.hpp"
#include "serve/server_context.hpp"

namespace trackweld::serve {

class HttpSession final : public Connection {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& server);
  // Registers the connection and starts reading its first request.
  void start();
  void stop() override;
  void post_stop() override;

 private:
  enum class Route { Asset, TokenRedirect, Invoke, AppVersion, Events };
  // How the current request showed the token, if it did.
  enum class Credential { None, Header, Cookie, Link };
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using StringResponse = boost::beast::http::response<boost::beast::http::string_body>;

  std::shared_ptr<HttpSession> self() { return std::static_pointer_cast<HttpSession>(shared_from_this()); }

  void read_header();
  void on_header(boost::beast::error_code ec);
  void continue_and_read_body();
  void read_body();
  void on_body(boost::beast::error_code ec);
  // Checks made before any body is read; a refusal ends the connection.
  std::optional<StringResponse> admit(const Request& request);
  void answer();
  void invoke_command();
  void open_event_stream();

  template <class Body>
  void send(boost::beast::http::response<Body> response, bool must_close);
  void on_write(boost::beast::error_code ec, bool must_close);
  // Stops sending, then reads (and drops) what the client still sends for a moment before closing,
  // so a refusal sent before the request body was read reaches the client instead of a reset.
  void linger_close();

  boost::beast::tcp_stream stream_;
  // The connection's strand (the accepted socket's executor): every handler of this connection runs on it.
  boost::asio::any_io_executor executor_;
  ServerContext& server_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<void> response_in_flight_;
  std::string drain_buffer_;
  std::size_t drained_bytes_ = 0;

  unsigned request_version_ = 11;
  bool request_keep_alive_ = false;
  Route route_ = Route::Asset;
  Credential credential_ = Credential::None;
  // Once a request has shown the token the connection counts as a session (longer deadlines, its own budget).
  bool is_authenticated_ = false;
  std::string command_;
  std::optional<assets::UiAsset> asset_;
  bool is_stopped_ = false;
};

}  // namespace trackweld::serve
