#include "serve/event_stream.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "core/logging.hpp"
#include "core/protocol.hpp"

namespace trackweld::serve {

namespace net = boost::asio;
namespace beast = boost::beast;

namespace {
constexpr std::string_view log_target = "trackweld_lib::platform::serve";
// The stream ends when the connection does, so no length or chunking is needed.
constexpr std::string_view stream_header =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n"
    ": connected\n\n";
constexpr std::string_view keep_alive_comment = ": keep-alive\n\n";
}  // namespace

std::string event_frame(const std::string& name, const nlohmann::ordered_json& payload) {
  // dump() without indentation writes no raw line breaks, so the payload is one data line.
  return "event: " + name + "\ndata: " + protocol::safe_dump(payload) + "\n\n";
}

EventStream::EventStream(beast::tcp_stream stream, ServerContext& server)
    : stream_(std::move(stream)),
      executor_(stream_.get_executor()),
      server_(server),
      events_(server.events),
      keep_alive_timer_(executor_) {}

EventStream::~EventStream() {
  if (subscription_ != 0) events_.unsubscribe(subscription_);
  if (is_counted_as_page_) server_.page_dialogs->page_disconnected();
}

void EventStream::start(std::string client, std::size_t client_limit) {
  for (auto& older : server_.registry.add_event_stream(shared_from_this(), std::move(client), client_limit,
                                                       server_.limits.max_event_streams)) {
    older->post_stop();
  }
  // Subscribed before the head goes out: a client that has read the head must not miss a later event.
  // Events are emitted on pool threads; each is formatted there and handed to this connection's strand,
  // which writes them in the order they arrive (after the head, which is queued first).
  std::weak_ptr<EventStream> weak = self();
  std::shared_ptr<ReplyGate> gate = server_.gate;
  subscription_ = events_.subscribe([weak, gate](const std::string& name, const nlohmann::ordered_json& payload) {
    auto frame = std::make_shared<std::string>(event_frame(name, payload));
    gate->pass([&] {
      if (auto stream = weak.lock()) {
        net::post(stream->executor_, [stream, frame] { stream->enqueue(std::move(*frame)); });
      }
    });
  });
  // A page that listens can answer dialogs.
  if (server_.page_dialogs) {
    server_.page_dialogs->page_connected();
    is_counted_as_page_ = true;
  }
  watch_for_close();
  enqueue(std::string(stream_header));
  schedule_keep_alive();
}

void EventStream::post_stop() {
  net::post(executor_, [self = shared_from_this()] { self->stop(); });
}

void EventStream::stop() {
  if (is_stopped_) return;
  is_stopped_ = true;
  if (subscription_ != 0) events_.unsubscribe(subscription_);
  subscription_ = 0;
  if (is_counted_as_page_) {
    is_counted_as_page_ = false;
    server_.page_dialogs->page_disconnected();
  }
  keep_alive_timer_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
  server_.registry.remove(this);
}

void EventStream::watch_for_close() {
  // An event-stream client never sends anything after its request: whatever arrives, or the end of
  // the connection, means it has gone. This read has no deadline; writes have their own.
  stream_.expires_never();
  stream_.async_read_some(net::buffer(incoming_), [self = self()](beast::error_code, std::size_t) { self->stop(); });
}

void EventStream::schedule_keep_alive() {
  keep_alive_timer_.expires_after(server_.limits.event_keep_alive);
  keep_alive_timer_.async_wait([self = self()](beast::error_code ec) {
    if (ec || self->is_stopped_) return;
    self->enqueue(std::string(keep_alive_comment));
    self->schedule_keep_alive();
  });
}

void EventStream::enqueue(std::string text) {
  if (is_stopped_) return;
  // Counted in bytes and in events: a client that reads along has at most a few events waiting, however
  // large, while one that stopped reading piles up many.
  if (queued_bytes_ + text.size() > server_.limits.event_backlog_bytes &&
      queue_.size() >= server_.limits.event_backlog_events) {
    TW_WARN(log_target, "dropping an event stream whose client stopped reading");
    stop();
    return;
  }
  queued_bytes_ += text.size();
  queue_.push_back(std::move(text));
  write_next();
}

void EventStream::write_next() {
  if (is_writing_ || queue_.empty() || is_stopped_) return;
  is_writing_ = true;
  stream_.expires_after(server_.limits.write_timeout);
  net::async_write(stream_, net::buffer(queue_.front()), [self = self()](beast::error_code ec, std::size_t) {
    self->is_writing_ = false;
    if (self->is_stopped_) return;
    if (ec) return self->stop();
    self->queued_bytes_ -= self->queue_.front().size();
    self->queue_.pop_front();
    self->write_next();
  });
}

}  // namespace trackweld::serve
