#pragma once
// GET /api/events: the backend's pushed events as Server-Sent Events on one connection, in the order
// they were emitted, with a comment line now and then so proxies and browsers keep the stream open.
#include <array>
#include <deque>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "serve/server_context.hpp"

namespace trackweld::serve {

// "event: NAME\ndata: JSON\n\n"
std::string event_frame(const std::string& name, const nlohmann::ordered_json& payload);

class EventStream final : public Connection {
 public:
  // The request has been read and admitted; stream is the connection, on its strand.
  EventStream(boost::beast::tcp_stream stream, ServerContext& server);
  ~EventStream() override;
  // Registers the stream as one of `client`'s (at most `client_limit` of them, 0: no bound of its own).
  void start(std::string client, std::size_t client_limit);
  void stop() override;
  void post_stop() override;

 private:
  std::shared_ptr<EventStream> self() { return std::static_pointer_cast<EventStream>(shared_from_this()); }
  void watch_for_close();
  void schedule_keep_alive();
  void enqueue(std::string text);
  void write_next();

  boost::beast::tcp_stream stream_;
  boost::asio::any_io_executor executor_;
  ServerContext& server_;
  EventBus& events_;
  int subscription_ = 0;
  boost::asio::steady_timer keep_alive_timer_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool is_writing_ = false;
  bool is_stopped_ = false;
  bool is_counted_as_page_ = false;
  std::array<char, 256> incoming_{};
};

}  // namespace trackweld::serve
