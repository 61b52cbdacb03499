#include "execution/diagnostic_tail.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace trackweld::execution {

namespace {

// Cut to at most `bytes`, never inside a UTF-8 sequence, with an ellipsis when anything went.
std::string cut(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "…";
}

bool says_output_unfinished(std::string_view line) {
  return line.starts_with("Error writing trailer") || line.starts_with("Error closing file") ||
         line.starts_with("av_interleaved_write_frame():");
}

}  // namespace

std::string grouped_count(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

const std::string* DiagnosticTail::take(std::string_view raw) {
  // Only as much of a very long line as is kept is looked at (a line is at most what the line reader keeps).
  std::string_view trimmed = text::trim(raw.substr(0, max_line_bytes_ * 4));
  if (trimmed.empty()) return nullptr;
  if (says_output_unfinished(trimmed)) output_unfinished_ = true;
  if (max_lines_ == 0) {
    ++dropped_;
    return nullptr;
  }
  if (lines_.size() == max_lines_) {
    lines_.pop_front();
    ++dropped_;
  }
  std::string line(trimmed);
  if (!from_.empty()) {
    for (auto at = line.find(from_); at != std::string::npos; at = line.find(from_, at + to_.size())) {
      line.replace(at, from_.size(), to_);
    }
  }
  lines_.push_back(cut(utf8::lossy(line), max_line_bytes_));
  return &lines_.back();
}

namespace {

std::string earlier_lines_text(std::uint64_t count) {
  return "… " + grouped_count(count) + (count == 1 ? " earlier line" : " earlier lines") + " not shown";
}

}  // namespace

std::vector<std::string> DiagnosticTail::last_lines(std::size_t count) const {
  const std::size_t kept = std::min(count, lines_.size());
  const std::uint64_t earlier = dropped_ + (lines_.size() - kept);
  std::vector<std::string> lines;
  lines.reserve(kept + 1);
  if (earlier > 0) lines.push_back(earlier_lines_text(earlier));
  lines.insert(lines.end(), lines_.end() - static_cast<std::ptrdiff_t>(kept), lines_.end());
  return lines;
}

std::string DiagnosticTail::text(std::string_view empty_text) const {
  if (empty()) return std::string(empty_text);
  std::string joined;
  if (dropped_ > 0) joined = earlier_lines_text(dropped_);
  for (const auto& line : lines_) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

}  // namespace trackweld::execution
