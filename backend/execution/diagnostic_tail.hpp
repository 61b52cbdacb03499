#pragma once
// What ffmpeg says on its standard error, kept within bounds: a corrupt input can make it print millions of
// lines, and the whole of them would end up in memory, in the operation's error and in the log. Only the last
// lines are kept (each cut to a few hundred bytes), with a count of the earlier ones; whether a line that says
// the output is not whole ever came is remembered whatever was dropped.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace trackweld::execution {

class DiagnosticTail {
 public:
  static constexpr std::size_t default_lines = 200;
  static constexpr std::size_t default_line_bytes = 400;

  explicit DiagnosticTail(std::size_t lines = default_lines, std::size_t line_bytes = default_line_bytes)
      : max_lines_(lines), max_line_bytes_(line_bytes) {}

  // One raw line: made valid UTF-8, trimmed, cut; a blank one is not kept. Returns the kept text (empty for none).
  const std::string* take(std::string_view raw);

  bool empty() const { return lines_.empty() && dropped_ == 0; }
  std::uint64_t dropped() const { return dropped_; }
  std::size_t kept() const { return lines_.size(); }
  // Whether ffmpeg said it could not finish writing the output ("Error writing trailer", ...), which it does
  // and then exits 0 on a full disk.
  bool output_unfinished() const { return output_unfinished_; }

  // The kept lines joined with "\n", after "… 65,717 earlier lines not shown" when some were dropped; `empty_text`
  // when nothing was said.
  std::string text(std::string_view empty_text = "ffmpeg failed") const;
  // At most the last `count` kept lines, after "… 65,717 earlier lines not shown" when any came before them.
  std::vector<std::string> last_lines(std::size_t count) const;
  // Every later line has each `from` replaced by `to` (ffmpeg names the temporary file it writes; the user knows
  // the output by its final name).
  void replace_in_lines(std::string from, std::string to) {
    from_ = std::move(from);
    to_ = std::move(to);
  }

 private:
  std::size_t max_lines_;
  std::size_t max_line_bytes_;
  std::deque<std::string> lines_;
  std::uint64_t dropped_ = 0;
  bool output_unfinished_ = false;
  std::string from_, to_;
};

// 65717 -> "65,717".
std::string grouped_count(std::uint64_t count);

}  // namespace trackweld::execution
