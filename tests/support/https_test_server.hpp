#pragma once
// A real HTTPS server on 127.0.0.1 for download tests: a certificate authority made by the test, and routes
// that answer with a body, a status, a redirect, a slow body or a body that never ends (bounded).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace trackweld::testing {

// A fresh CA and a server certificate for 127.0.0.1 and localhost signed by it, made with the openssl program.
struct TestCertificates {
  std::filesystem::path ca_cert;  // PEM, what a client trusts (SSL_CERT_FILE)
  std::filesystem::path server_cert;
  std::filesystem::path server_key;

  // Throws std::runtime_error when the openssl program is missing or fails.
  static TestCertificates create(const std::filesystem::path& folder);
};

struct TestRoute {
  enum class Kind { Body, Redirect, Throttled, Endless };
  Kind kind = Kind::Body;
  int status = 200;
  std::string body;
  // Without a length the body ends when the connection closes.
  bool has_content_length = true;
  std::string location;  // Redirect: where to
  // Throttled: the body in pieces of chunk_bytes with a pause before each.
  std::size_t chunk_bytes = 16 * 1024;
  std::chrono::milliseconds pause{50};

  static TestRoute bytes(std::string body, bool has_content_length = true) {
    TestRoute route;
    route.body = std::move(body);
    route.has_content_length = has_content_length;
    return route;
  }
  static TestRoute status_only(int status) {
    TestRoute route;
    route.status = status;
    route.body = "status " + std::to_string(status) + "\n";
    return route;
  }
  static TestRoute redirect(std::string location) {
    TestRoute route;
    route.kind = Kind::Redirect;
    route.status = 302;
    route.location = std::move(location);
    return route;
  }
  static TestRoute throttled(std::string body, std::chrono::milliseconds pause) {
    TestRoute route;
    route.kind = Kind::Throttled;
    route.body = std::move(body);
    route.pause = pause;
    return route;
  }
  // Zero bytes without a length until the client hangs up (at most endless_cap_bytes).
  static TestRoute endless() {
    TestRoute route;
    route.kind = Kind::Endless;
    route.has_content_length = false;
    return route;
  }
};

class HttpsTestServer {
 public:
  static constexpr std::size_t endless_cap_bytes = std::size_t(2) << 30;

  explicit HttpsTestServer(const TestCertificates& certificates);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void add_route(const std::string& path, TestRoute route);
  // "https://127.0.0.1:PORT" + path
  std::string url(const std::string& path) const;
  unsigned short port() const;
  int requests_seen() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A loopback port that nothing listens on (bound, then released).
unsigned short unused_loopback_port();

}  // namespace trackweld::testing
