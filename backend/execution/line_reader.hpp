#pragma once
// Splits what a pipe delivers into lines, reading through an 8 KiB buffer. The owner polls the
// descriptor and calls read_some() when it is readable, so one reader never blocks another stream.
#include <string>
#include <system_error>
#include <vector>

namespace trackweld::execution {

class LineReader {
 public:
  enum class State { Open, Ended, Failed };

  explicit LineReader(int fd) : fd_(fd) {}

  // One read; complete lines go to `lines` (without "\n"). At the end of the stream the unterminated
  // rest, if any, is delivered as a last line.
  State read_some(std::vector<std::string>& lines);
  State state() const { return state_; }
  bool is_open() const { return state_ == State::Open; }
  const std::error_code& error() const { return error_; }

 private:
  int fd_;
  State state_ = State::Open;
  std::string pending_;
  std::error_code error_;
};

}  // namespace trackweld::execution
