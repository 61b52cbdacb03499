#include "serve/http_server.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "core/logging.hpp"
#include "os/shutdown_signals.hpp"
#include "serve/access_policy.hpp"
#include "serve/http_session.hpp"
#include "serve/server_context.hpp"

namespace trackweld::serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using serve::ServerContext;

namespace {

constexpr std::string_view log_target = "trackweld_lib::platform::serve";

struct BoundListener {
  tcp::acceptor acceptor;
  std::vector<std::string> names;  // what the Host header may say
  bool is_wildcard = false;
};

// The --host text may be an address or a name; a name is resolved and its first address bound.
std::optional<BoundListener> bind_listener(net::io_context& io, const ServeOptions& options, std::string& failure) {
  boost::system::error_code ec;
  std::vector<std::string> names{options.host};
  net::ip::address address = net::ip::make_address(options.host, ec);
  if (ec) {
    tcp::resolver resolver(io);
    auto results = resolver.resolve(options.host, "", ec);
    if (ec || results.empty()) {
      failure = "cannot resolve " + options.host + (ec ? ": " + ec.message() : "");
      return std::nullopt;
    }
    address = results.begin()->endpoint().address();
    names.push_back(address.to_string());
  }
  tcp::endpoint endpoint(address, options.port);
  BoundListener bound{tcp::acceptor(io), names, address.is_unspecified()};
  bound.acceptor.open(endpoint.protocol(), ec);
  if (!ec) bound.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) bound.acceptor.bind(endpoint, ec);
  if (!ec) bound.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    failure =
        "cannot listen on " + serve::url_host(options.host) + ":" + std::to_string(options.port) + ": " + ec.message();
    return std::nullopt;
  }
  return bound;
}

// Accepts connections and ends everything when the stop descriptor turns readable. All I/O runs on the
// one thread that runs the io_context; each connection still keeps to its own strand.
class Server {
 public:
  Server(net::io_context& io, tcp::acceptor acceptor, ServerContext& context, int stop_fd, bool is_signal_fd)
      : io_(io),
        acceptor_(std::move(acceptor)),
        context_(context),
        stop_watch_(io),
        retry_timer_(io),
        is_signal_fd_(is_signal_fd) {
    // The descriptor is shared with the rest of the process; Asio closes its own copy.
    if (stop_fd >= 0) stop_watch_.assign(::dup(stop_fd));
  }

  void start() {
    accept_next();
    if (stop_watch_.is_open()) {
      stop_watch_.async_wait(net::posix::stream_descriptor::wait_read, [this](boost::system::error_code ec) {
        if (!ec) on_stop_requested();
      });
    }
  }

 private:
  void accept_next() {
    acceptor_.async_accept(net::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
      if (is_stopping_) return;
      if (ec) {
        // Out of descriptors or a transient error: try again shortly instead of spinning.
        TW_WARN(log_target, "accepting a connection failed: " + ec.message());
        retry_timer_.expires_after(std::chrono::milliseconds(200));
        retry_timer_.async_wait([this](boost::system::error_code wait_ec) {
          if (!wait_ec && !is_stopping_) accept_next();
        });
        return;
      }
      // Never refused here: the budgets of connection_registry.hpp make room by closing an older one.
      std::make_shared<serve::HttpSession>(std::move(socket), context_)->start();
      accept_next();
    });
  }

  void on_stop_requested() {
    if (is_signal_fd_) {
      signalfd_siginfo info{};
      if (::read(stop_watch_.native_handle(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        TW_INFO(log_target, "stopping on signal " + std::to_string(info.ssi_signo));
      }
    }
    is_stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
    stop_watch_.close(ignored);
    // This handler runs on the server's only I/O thread, so no connection handler runs meanwhile.
    for (auto& connection : context_.registry.snapshot()) connection->stop();
    io_.stop();
  }

  net::io_context& io_;
  tcp::acceptor acceptor_;
  ServerContext& context_;
  net::posix::stream_descriptor stop_watch_;
  net::steady_timer retry_timer_;
  bool is_signal_fd_;
  bool is_stopping_ = false;
};

void print_address(const std::string& url) {
  std::string line = "TrackWeld is serving on " + url + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int run_serve(Dispatcher& dispatcher, EventBus& events, const ServeOptions& options) {
  // Declared before the io_context so it outlives the handlers the io_context may still hold.
  std::unique_ptr<ServerContext> context;
  net::io_context io(1);

  std::string failure;
  auto bound = bind_listener(io, options, failure);
  if (!bound) {
    std::fprintf(stderr, "trackweld: %s\n", failure.c_str());
    return 1;
  }
  const unsigned short port = bound->acceptor.local_endpoint().port();
  auto token = serve::random_token_hex();
  if (!token) {
    std::fprintf(stderr, "trackweld: cannot read random bytes for the access token\n");
    return 1;
  }
  context = std::make_unique<ServerContext>(dispatcher, events,
                                            serve::AccessPolicy(*token, bound->names, port, bound->is_wildcard),
                                            options.limits);

  std::shared_ptr<serve::PageDialogs> page_dialogs;
  if (options.dialogs) {
    page_dialogs = std::make_shared<serve::PageDialogs>(events);
    context->page_dialogs = page_dialogs;
    options.dialogs->install_shared(page_dialogs);
  }

  const bool uses_signals = options.stop_fd < 0;
  const int stop_fd = uses_signals ? os::shutdown_signal_fd() : options.stop_fd;
  if (stop_fd < 0) TW_WARN(log_target, "shutdown signals cannot be watched; the server stops only when killed");
  Server server(io, std::move(bound->acceptor), *context, stop_fd, uses_signals);
  server.start();

  const std::string origin = "http://" + serve::url_host(options.host) + ":" + std::to_string(port);
  TW_INFO(log_target, "serving the UI on " + origin + "/");
  const std::string url = origin + "/?token=" + *token;
  if (options.on_listening) options.on_listening(url);
  else print_address(url);

  io.run();
  // Connections closed by the stop finish their cancelled operations; none may take long.
  io.restart();
  io.run_for(std::chrono::seconds(2));

  // A command still waiting for the page's answer ends now, cancelled; later ones get the slot's fallback.
  if (page_dialogs) {
    options.dialogs->install(nullptr);
    page_dialogs->close();
  }
  // From here no command reply or event reaches a connection, and the connections go.
  context->gate->close();
  context->registry.clear();
  return 0;
}

}  // namespace trackweld::serve
