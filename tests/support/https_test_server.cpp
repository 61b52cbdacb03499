/*
 * Serves scripted HTTPS replies on a loopback port, with certificates made on the spot by the
 * openssl program. The test's thread adds routes and reads the count of requests, while one server
 * thread runs the accept loop and a coroutine for each connection. A connection handles one
 * request: handshake, read, look up the route, answer in the manner the route asks for, then
 * close.
 */
#include "support/https_test_server.hpp"

#include <atomic>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "os/process.hpp"
#include "support/temp_home.hpp"

namespace trackweld::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using net::use_awaitable;
using tcp = net::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {
// Turns both a program that did not start and an unclean exit into exceptions, so later steps can
// rely on the files of earlier ones.
void run_openssl(const std::vector<std::string>& args) {
  auto run = os::run_and_capture("/usr/bin/openssl", args, std::chrono::seconds(60));
  auto* captured = std::get_if<os::CapturedRun>(&run);
  if (!captured) throw std::runtime_error("the openssl program could not be started");
  if (!os::exited_cleanly(captured->status)) throw std::runtime_error("openssl failed: " + captured->stderr_text);
}
}  // namespace

// The steps build on each other: the CA's key and certificate, then the server's key and signing
// request, then the certificate the CA signs from that request.
TestCertificates TestCertificates::create(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  TestCertificates out{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  const auto ca_key = (folder / "ca.key").string();
  const auto csr = (folder / "server.csr").string();
  const auto extensions = folder / "server.ext";
  write_file(extensions,
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  // "-nodes" leaves the key without a passphrase, so nothing prompts for one. The folder's name in
  // the subject tells apart CAs made in different folders.
  run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key,
               "-out", out.ca_cert.string(), "-days", "2", "-subj",
               "/CN=TrackWeld Test CA " + folder.filename().string(), "-addext", "basicConstraints=critical,CA:TRUE",
               "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               out.server_key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"});
  // The extensions are given at signing, because the request made above does not carry them.
  run_openssl({"x509", "-req", "-in", csr, "-CA", out.ca_cert.string(), "-CAkey", ca_key, "-CAcreateserial", "-out",
               out.server_cert.string(), "-days", "2", "-extfile", extensions.string()});
  return out;
}

// The coroutines share a single thread and never run at the same moment. `routes` and `requests`
// are also used from the test's thread, hence the mutex and the atomic.
struct HttpsTestServer::Impl {
  net::io_context io;
  net::ssl::context tls{net::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::mutex routes_mutex;
  std::map<std::string, TestRoute> routes;
  std::atomic<int> requests{0};
  std::thread thread;

  // Returns a copy, so replacing a route does not disturb a reply already under way. The path is
  // compared with the whole request target, query included; an unknown one gets 404.
  TestRoute route_for(const std::string& path) {
    std::lock_guard lock(routes_mutex);
    auto it = routes.find(path);
    return it == routes.end() ? TestRoute::status_only(404) : it->second;
  }

  // Without a Content-Length the client can tell the end of the body only by the connection
  // closing, which "Connection: close" announces.
  static std::string head(const TestRoute& route, std::size_t length) {
    std::string text = "HTTP/1.1 " + std::to_string(route.status) + " " +
                       std::string(http::obsolete_reason(static_cast<http::status>(route.status))) + "\r\n";
    text += "Content-Type: application/zip\r\nConnection: close\r\n";
    if (route.kind == TestRoute::Kind::Redirect) text += "Location: " + route.location + "\r\n";
    if (route.has_content_length) text += "Content-Length: " + std::to_string(length) + "\r\n";
    return text + "\r\n";
  }

  static net::awaitable<void> send(TlsStream& stream, const char* data, std::size_t length) {
    // The 20 s limit starts anew for each write, so a long throttled body may take more than that
    // in total.
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(20));
    co_await net::async_write(stream, net::buffer(data, length), use_awaitable);
  }

  net::awaitable<void> answer(TlsStream& stream, const TestRoute& route) {
    // A redirect has no body, so its announced length is 0. Kinds without a branch below get the
    // head alone.
    const std::string& body = route.kind == TestRoute::Kind::Redirect ? std::string() : route.body;
    std::string text = head(route, body.size());
    co_await send(stream, text.data(), text.size());
    if (route.kind == TestRoute::Kind::Body) {
      co_await send(stream, body.data(), body.size());
    } else if (route.kind == TestRoute::Kind::Throttled) {
      net::steady_timer timer(co_await net::this_coro::executor);
      // The pause comes before each piece, the first included. A 10-byte body with chunk_bytes 4
      // goes out as 4, 4 and 2 bytes; chunk_bytes must be above zero for `offset` to advance.
      for (std::size_t offset = 0; offset < body.size(); offset += route.chunk_bytes) {
        timer.expires_after(route.pause);
        co_await timer.async_wait(use_awaitable);
        co_await send(stream, body.data() + offset, std::min(route.chunk_bytes, body.size() - offset));
      }
    } else if (route.kind == TestRoute::Kind::Endless) {
      const std::string block(64 * 1024, '\0');
      // Usually ended by the client: once it hangs up, a write throws and `serve` finishes. The
      // cap bounds the loop for a client that keeps reading.
      for (std::size_t sent = 0; sent < HttpsTestServer::endless_cap_bytes; sent += block.size()) {
        co_await send(stream, block.data(), block.size());
      }
    }
  }

  // Takes the socket by value, so the coroutine's own frame keeps the connection alive after
  // accept_loop has moved on.
  net::awaitable<void> serve(tcp::socket socket) {
    TlsStream stream(std::move(socket), tls);
    try {
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(20));
      co_await stream.async_handshake(net::ssl::stream_base::server, use_awaitable);
      beast::flat_buffer buffer;
      http::request<http::empty_body> request;
      co_await http::async_read(stream, buffer, request, use_awaitable);
      // Counted once a request has been read, whatever its route; a client that breaks off at the
      // handshake is not counted.
      ++requests;
      // The route is a temporary that lives until this co_await is over, so `answer` can hold it
      // by reference.
      co_await answer(stream, route_for(std::string(request.target())));
      // close_notify marks the end of a body that has no length.
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
      co_await stream.async_shutdown(use_awaitable);
    } catch (const std::exception&) {
      // The client went away or refused our certificate: this connection is over.
    }
  }

  net::awaitable<void> accept_loop() {
    for (;;) {
      // as_tuple delivers an error as a value, which ends the loop quietly instead of throwing.
      auto [ec, socket] = co_await acceptor.async_accept(net::as_tuple(use_awaitable));
      if (ec) co_return;
      // Served on its own, so a throttled or endless reply does not keep other clients waiting.
      net::co_spawn(io, serve(std::move(socket)), net::detached);
    }
  }
};

HttpsTestServer::HttpsTestServer(const TestCertificates& certificates) : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain_file(certificates.server_cert.string());
  impl_->tls.use_private_key_file(certificates.server_key.string(), net::ssl::context::pem);
  // Port 0 lets the system choose a free one, so parallel tests do not collide; `port` reads back
  // the choice.
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  // Listening starts before the constructor returns, so a client may connect at once and wait in
  // the queue.
  impl_->acceptor.listen();
  net::co_spawn(impl_->io, impl_->accept_loop(), net::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HttpsTestServer::~HttpsTestServer() {
  // Open connections are abandoned, not finished. The thread must be joined before `impl_` goes,
  // since it uses the bare pointer.
  impl_->io.stop();
  impl_->thread.join();
}

void HttpsTestServer::add_route(const std::string& path, TestRoute route) {
  std::lock_guard lock(impl_->routes_mutex);
  impl_->routes[path] = std::move(route);
}

unsigned short HttpsTestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + path;
}

int HttpsTestServer::requests_seen() const { return impl_->requests.load(); }

// The port is free again once the acceptor closes on return, so a connection to it is refused as
// long as nothing else has taken it.
unsigned short unused_loopback_port() {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace trackweld::testing
