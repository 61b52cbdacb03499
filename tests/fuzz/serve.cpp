// serve's request handling in this process: raw bytes in over loopback, the reply read back. The server
// answers a small table of harmless commands, so a request that gets through reaches the dispatcher and
// the reply path without touching files or starting programs. In the input, "@TOKEN@" and "@HOST@" stand
// for this launch's token and address, so the fuzzer can get past the access checks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "core/command_table.hpp"
#include "serve/http_server.hpp"
#include "support/command_wiring.hpp"

using namespace trackweld;

namespace {

struct EchoArgs {
  nlohmann::json value;
};

// The harmless commands the server answers.
void add_commands(CommandTable& table) {
  table.add_plain("quick", [](CommandContext&) -> CommandResult { return nlohmann::ordered_json{{"quick", true}}; });
  table.add_plain("failing", [](CommandContext&) -> CommandResult { return fail(AppError::probe("no such file")); });
  table.add_keyed<EchoArgs>(
      "echo", "args", ArgType::Object, [](const Json& value) { return EchoArgs{value}; },
      [](CommandContext&, EchoArgs args) -> CommandResult { return nlohmann::ordered_json(args.value); });
  table.add_plain("notify", [](CommandContext& context) -> CommandResult {
    context.events.emit("fuzz", nlohmann::ordered_json{{"n", 1}});
    return nlohmann::ordered_json();
  });
}

struct Server {
  Server() {
    if (::pipe(stop_pipe) != 0) __builtin_trap();
    serve::ServeOptions options;
    options.stop_fd = stop_pipe[0];
    std::promise<std::string> announced;
    auto url = announced.get_future();
    options.on_listening = [&announced](const std::string& text) { announced.set_value(text); };
    // Idle connections (an event stream, a request cut short) must not pile up past the limit.
    options.limits.header_timeout = std::chrono::seconds(2);
    options.limits.unauthenticated_timeout = std::chrono::seconds(2);
    options.limits.body_timeout = std::chrono::seconds(2);
    thread = std::thread([this, options] { serve::run_serve(commands.dispatcher(), commands.events(), options); });
    const std::string text = url.get();  // http://127.0.0.1:PORT/?token=TOKEN
    const auto host_start = text.find("://") + 3;
    host = text.substr(host_start, text.find('/', host_start) - host_start);
    port = static_cast<unsigned short>(std::stoi(host.substr(host.find(':') + 1)));
    token = text.substr(text.find("token=") + 6);
    thread.detach();  // serves until the process ends
  }

  testing::CommandWiring commands{{add_commands}};
  int stop_pipe[2] = {-1, -1};
  std::thread thread;
  std::string host, token;
  unsigned short port = 0;
};

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// libFuzzer's timer signal (-timeout) interrupts blocking calls. An interrupted connect() goes on in the
// kernel, so it is not called again: the socket turns writable once it is done, and SO_ERROR says how.
// Returns 0 or the errno of the failure.
int connect_to(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  if (errno != EINTR) return errno;
  for (;;) {
    pollfd wait{fd, POLLOUT, 0};
    const int ready = ::poll(&wait, 1, 10'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? ETIMEDOUT : errno;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server& server = *new Server;  // never destroyed: its thread serves until the process ends
  std::string request(reinterpret_cast<const char*>(data), size);
  replace_all(request, "@TOKEN@", server.token);
  replace_all(request, "@HOST@", server.host);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port);
  // Each input is one connection, closed by this side first, so its local port waits out TIME_WAIT: at a
  // thousand inputs a second, beside other loopback clients on the machine, the ephemeral ports can run out
  // for a moment. That is this client's limit, not the server's fault: wait for a port, up to a second.
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) __builtin_trap();
    const int error = connect_to(fd, address);
    if (error == 0) break;
    ::close(fd);
    if (error != EADDRNOTAVAIL || attempt == 200) {
      std::fprintf(stderr, "connect to the server failed: errno %d\n", error);
      __builtin_trap();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The server may refuse and close before it has read everything; that is an answer, not a fault.
  for (std::size_t sent = 0; sent < request.size();) {
    auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);

  // The reply: read until the server closes, or until it has been quiet for a moment after answering
  // (an event stream stays open). A server that neither answers nor closes a finished request is stuck.
  std::string reply;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, reply.empty() ? 200 : 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (!reply.empty()) break;
      if (std::chrono::steady_clock::now() > deadline) __builtin_trap();
      continue;
    }
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  static const bool show = std::getenv("FUZZ_SERVE_SHOW") != nullptr;  // to look at what a corpus gets back
  if (show) std::fprintf(stderr, "--- %zu bytes in, reply:\n%s\n", request.size(), reply.c_str());
  if (!reply.empty() && !reply.starts_with("HTTP/1.")) __builtin_trap();
  return 0;
}
