#pragma once
// Splits what a pipe delivers into lines, reading through an 8 KiB buffer. The owner polls the
// descriptor and calls read_some() when it is readable, so one reader never blocks another stream.
// A line longer than max_line_bytes keeps only its beginning: what follows, up to its end, is dropped.
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace trackweld::execution {

class LineReader {
 public:
  enum class State { Open, Ended, Failed };

  static constexpr std::size_t default_max_line_bytes = 64 * 1024;

  explicit LineReader(int fd, std::size_t max_line_bytes = default_max_line_bytes)
      : fd_(fd), max_line_bytes_(max_line_bytes) {}

  // One read; complete lines go to `lines` (without "\n"). At the end of the stream the unterminated
  // rest, if any, is delivered as a last line.
  State read_some(std::vector<std::string>& lines);
  State state() const { return state_; }
  bool is_open() const { return state_ == State::Open; }
  const std::error_code& error() const { return error_; }

 private:
  void keep(std::string_view part);

  int fd_;
  std::size_t max_line_bytes_;
  State state_ = State::Open;
  std::string pending_;
  std::error_code error_;
};

}  // namespace trackweld::execution
