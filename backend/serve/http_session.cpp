#include "serve/http_session.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/dialogs.hpp"
#include "core/percent_decode.hpp"
#include "core/product.hpp"
#include "core/protocol.hpp"
#include "serve/event_stream.hpp"

namespace trackweld::serve {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* token_header = "X-TrackWeld-Token";
constexpr std::string_view api_prefix = "/api/";
constexpr std::string_view invoke_prefix = "/api/invoke/";

using StringResponse = http::response<http::string_body>;

StringResponse plain_text(http::status status, std::string text) {
  StringResponse response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(text) + "\n";
  return response;
}

StringResponse json_response(http::status status, std::string json_text) {
  StringResponse response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = std::move(json_text);
  return response;
}

StringResponse method_not_allowed(std::string_view allowed) {
  auto response = plain_text(http::status::method_not_allowed, "method not allowed");
  response.set(http::field::allow, allowed);
  return response;
}

StringResponse outcome_response(const DispatchOutcome& outcome) {
  protocol::Reply reply = protocol::make_reply(outcome);
  switch (reply.kind) {
    case protocol::ReplyKind::Value: return json_response(http::status::ok, std::move(reply.body));
    case protocol::ReplyKind::Error: return json_response(http::status::unprocessable_entity, std::move(reply.body));
    case protocol::ReplyKind::Refusal: break;
  }
  return plain_text(http::status::bad_request, std::move(reply.body));
}

bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category();
}

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, ServerContext& server)
    : stream_(std::move(socket)), executor_(stream_.get_executor()), server_(server) {}

void HttpSession::start() {
  if (auto oldest =
          server_.registry.add_unauthenticated(shared_from_this(), server_.limits.max_unauthenticated_connections)) {
    oldest->post_stop();
  }
  net::post(executor_, [self = self()] { self->read_header(); });
}

void HttpSession::post_stop() {
  net::post(executor_, [self = shared_from_this()] { self->stop(); });
}

void HttpSession::stop() {
  if (is_stopped_) return;
  is_stopped_ = true;
  beast::error_code ec;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
  stream_.close();
  server_.registry.remove(this);
}

void HttpSession::read_header() {
  if (is_stopped_) return;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.limits.header_bytes));
  // The body limit is applied once the header has been admitted, so that a request without the token
  // is told so instead of being told its body is too large.
  parser_->body_limit(boost::none);
  // The deadline covers the whole header however it trickles in.
  stream_.expires_after(is_authenticated_ ? server_.limits.header_timeout : server_.limits.unauthenticated_timeout);
  server_.registry.set_idle(this, true);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = self()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void HttpSession::on_header(beast::error_code ec) {
  if (is_stopped_) return;
  server_.registry.set_idle(this, false);
  request_version_ = 11;
  request_keep_alive_ = false;
  if (ec == http::error::header_limit) {
    send(plain_text(http::status::request_header_fields_too_large, "request header too large"), true);
    return;
  }
  if (ec && is_parse_error(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message) {
    send(plain_text(http::status::bad_request, "malformed request"), true);
    return;
  }
  if (ec) {  // the client went away or stayed silent too long
    stop();
    return;
  }
  const Request& request = parser_->get();
  request_version_ = request.version();
  request_keep_alive_ = request.keep_alive();
  if (auto refusal = admit(request)) {
    send(std::move(*refusal), true);
    return;
  }
  if (credential_ != Credential::None && !is_authenticated_) {
    // The token holder moves to the sessions' budget, out of reach of clients without it.
    auto promotion = server_.registry.promote_to_session(this, server_.limits.max_sessions);
    if (!promotion.is_admitted) {
      send(plain_text(http::status::service_unavailable, "too many requests at once; try again shortly"), true);
      return;
    }
    if (promotion.to_close) promotion.to_close->post_stop();
    is_authenticated_ = true;
  }
  auto length = parser_->content_length();
  if (length && *length > server_.limits.body_bytes) {
    send(plain_text(http::status::payload_too_large, "request body too large"), true);
    return;
  }
  parser_->body_limit(server_.limits.body_bytes);
  if (parser_->is_done()) {
    answer();
    return;
  }
  if (beast::iequals(request[http::field::expect], "100-continue")) {
    continue_and_read_body();
    return;
  }
  read_body();
}

void HttpSession::continue_and_read_body() {
  static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
  stream_.expires_after(server_.limits.write_timeout);
  net::async_write(stream_, net::buffer(interim.data(), interim.size()),
                   [self = self()](beast::error_code ec, std::size_t) {
                     if (self->is_stopped_) return;
                     if (ec) return self->stop();
                     self->read_body();
                   });
}

void HttpSession::read_body() {
  stream_.expires_after(is_authenticated_ ? server_.limits.body_timeout : server_.limits.unauthenticated_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = self()](beast::error_code ec, std::size_t) { self->on_body(ec); });
}

void HttpSession::on_body(beast::error_code ec) {
  if (is_stopped_) return;
  if (ec == http::error::body_limit) {
    send(plain_text(http::status::payload_too_large, "request body too large"), true);
    return;
  }
  if (ec && is_parse_error(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message) {
    send(plain_text(http::status::bad_request, "malformed request body"), true);
    return;
  }
  if (ec) {
    stop();
    return;
  }
  answer();
}

std::optional<HttpSession::StringResponse> HttpSession::admit(const Request& request) {
  const AccessPolicy& policy = server_.policy;
  const std::string_view host = request[http::field::host];
  // A page on another site that rebinds its own name to 127.0.0.1 still sends that name as Host.
  if (!policy.is_allowed_host(host)) {
    return plain_text(http::status::forbidden, "this server answers only to its own address");
  }
  if (request.find(http::field::origin) != request.end() &&
      !AccessPolicy::is_same_origin(request[http::field::origin], host)) {
    return plain_text(http::status::forbidden, "cross-origin requests are refused");
  }
  RequestTarget target = split_target(request.target());
  const http::verb method = request.method();
  credential_ = Credential::None;

  if (target.path.starts_with(api_prefix) || target.path == "/api") {
    std::optional<std::string> token;
    if (request.find(token_header) != request.end()) token = std::string(request[token_header]);
    else token = cookie_value(request[http::field::cookie], policy.cookie_name());
    if (!token || !policy.is_token(*token)) {
      return plain_text(http::status::unauthorized, "a valid token is required; open the address TrackWeld printed");
    }
    credential_ = request.find(token_header) != request.end() ? Credential::Header : Credential::Cookie;
    if (target.path.starts_with(invoke_prefix)) {
      if (method != http::verb::post) return method_not_allowed("POST");
      auto name = text::percent_decode(std::string_view(target.path).substr(invoke_prefix.size()));
      if (!name) return plain_text(http::status::bad_request, "malformed command name");
      route_ = Route::Invoke;
      command_ = std::move(*name);
      return std::nullopt;
    }
    if (target.path == "/api/app-version" || target.path == "/api/events") {
      if (method != http::verb::get) return method_not_allowed("GET");
      route_ = target.path == "/api/events" ? Route::Events : Route::AppVersion;
      return std::nullopt;
    }
    return plain_text(http::status::not_found, "not found");
  }

  // The page itself holds no data and may be fetched without the token.
  if (method != http::verb::get) return method_not_allowed("GET");
  if (auto link_token = query_parameter(target.query, "token")) {
    if (!policy.is_token(*link_token)) {
      return plain_text(http::status::unauthorized,
                        "this link's token is not valid; open the address TrackWeld printed");
    }
    route_ = Route::TokenRedirect;
    credential_ = Credential::Link;
    return std::nullopt;
  }
  // The page's own files are fetched with the cookie, which makes the connection the page's.
  if (auto cookie = cookie_value(request[http::field::cookie], policy.cookie_name());
      cookie && policy.is_token(*cookie)) {
    credential_ = Credential::Cookie;
  }
  asset_ = assets::find_ui_asset(target.path);
  if (!asset_) return plain_text(http::status::not_found, "not found");
  route_ = Route::Asset;
  return std::nullopt;
}

void HttpSession::answer() {
  switch (route_) {
    case Route::Asset: {
      http::response<http::span_body<const char>> response{http::status::ok, 11};
      response.set(http::field::content_type, asset_->mime_type);
      response.set(http::field::cache_control, "no-cache");
      response.body() = http::span_body<const char>::value_type(asset_->bytes.data(), asset_->bytes.size());
      send(std::move(response), false);
      return;
    }
    case Route::TokenRedirect: {
      // The token moves into a cookie scripts cannot read, and leaves the address bar and history.
      StringResponse response{http::status::see_other, 11};
      // Always the page's root: a path taken from the link could point elsewhere ("//host").
      response.set(http::field::location, "/");
      response.set(http::field::set_cookie, server_.policy.token_cookie());
      send(std::move(response), false);
      return;
    }
    case Route::AppVersion:
      send(json_response(http::status::ok, protocol::safe_dump(nlohmann::ordered_json(app_version))), false);
      return;
    case Route::Events: open_event_stream(); return;
    case Route::Invoke: invoke_command(); return;
  }
}

void HttpSession::invoke_command() {
  std::string body = parser_->release().body();
  // The reply comes on a pool thread, possibly after this connection or the whole server is gone.
  std::weak_ptr<HttpSession> weak = self();
  std::shared_ptr<ReplyGate> gate = server_.gate;
  auto request = protocol::decode_request(server_.dispatcher.table(), command_, body);
  server_.dispatcher.run(std::move(request), [weak, gate](DispatchOutcome outcome) {
    auto response = std::make_shared<StringResponse>(outcome_response(outcome));
    gate->pass([&] {
      if (auto session = weak.lock()) {
        net::post(session->executor_, [session, response] { session->send(std::move(*response), false); });
      }
    });
  });
}

void HttpSession::open_event_stream() {
  // A page's stream comes with the cookie (EventSource sends no header of its own); a script's with the
  // header. Each page, told apart by its address, has its own bound; scripts share the server's.
  beast::error_code ec;
  const auto peer = stream_.socket().remote_endpoint(ec);
  const bool is_page = credential_ == Credential::Cookie;
  std::string client = std::string(is_page ? "page " : "script ") + (ec ? std::string() : peer.address().to_string());
  // The connection becomes the event stream; this session ends without closing the socket.
  auto events = std::make_shared<EventStream>(std::move(stream_), server_);
  is_stopped_ = true;
  events->start(std::move(client), is_page ? server_.limits.max_event_streams_per_page : 0);
  server_.registry.remove(this);
}

template <class Body>
void HttpSession::send(http::response<Body> response, bool must_close) {
  if (is_stopped_) return;
  response.version(request_version_);
  response.keep_alive(request_keep_alive_ && !must_close);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Content-Security-Policy", protocol::content_security_policy);
  if (response.find(http::field::cache_control) == response.end()) response.set(http::field::cache_control, "no-store");
  response.prepare_payload();
  const bool closes = must_close || response.need_eof();
  auto message = std::make_shared<http::response<Body>>(std::move(response));
  response_in_flight_ = message;
  stream_.expires_after(server_.limits.write_timeout);
  http::async_write(stream_, *message,
                    [self = self(), closes](beast::error_code ec, std::size_t) { self->on_write(ec, closes); });
}

void HttpSession::on_write(beast::error_code ec, bool must_close) {
  response_in_flight_.reset();
  if (is_stopped_) return;
  if (ec) return stop();
  if (must_close) return linger_close();
  read_header();
}

void HttpSession::linger_close() {
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  static constexpr std::size_t chunk_bytes = 64 * 1024;
  static constexpr std::size_t max_drained_bytes = 4 * 1024 * 1024;
  if (drain_buffer_.empty()) {
    drain_buffer_.resize(chunk_bytes);
    stream_.expires_after(std::chrono::seconds(2));
  }
  stream_.async_read_some(net::buffer(drain_buffer_), [self = self()](beast::error_code ec, std::size_t bytes) {
    if (self->is_stopped_) return;
    self->drained_bytes_ += bytes;
    if (ec || self->drained_bytes_ > max_drained_bytes) return self->stop();
    self->linger_close();
  });
}

}  // namespace trackweld::serve
