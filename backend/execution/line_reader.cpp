#include "execution/line_reader.hpp"

#include <unistd.h>

#include <cerrno>

namespace trackweld::execution {

LineReader::State LineReader::read_some(std::vector<std::string>& lines) {
  if (state_ != State::Open) return state_;
  char buffer[8192];
  ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return state_;
    error_ = std::error_code(errno, std::system_category());
    state_ = State::Failed;
    return state_;
  }
  if (n == 0) {
    if (!pending_.empty()) lines.push_back(std::move(pending_));
    pending_.clear();
    state_ = State::Ended;
    return state_;
  }
  std::string_view chunk(buffer, static_cast<std::size_t>(n));
  for (auto newline = chunk.find('\n'); newline != std::string_view::npos; newline = chunk.find('\n')) {
    keep(chunk.substr(0, newline));
    lines.push_back(std::move(pending_));
    pending_.clear();
    chunk.remove_prefix(newline + 1);
  }
  keep(chunk);
  return state_;
}

void LineReader::keep(std::string_view part) {
  if (pending_.size() < max_line_bytes_) pending_.append(part.substr(0, max_line_bytes_ - pending_.size()));
}

}  // namespace trackweld::execution
