#include "core/utf8.hpp"

namespace trackweld::utf8 {

namespace {
// What starts at `pos`: a whole valid sequence (is_valid, its length), or the part to replace with one
// U+FFFD. The part replaced is the longest start of a sequence that could still have become valid (a
// lead byte and the continuation bytes that fit it), else one byte: so a sequence cut short is one
// U+FFFD, and an overlong form, a surrogate, a stray continuation byte or an impossible byte is one
// U+FFFD per byte. This is how JSON replies (nlohmann's replacement) and browsers decode, so one file
// name comes out the same whichever of them meets it first.
struct Sequence {
  bool is_valid;
  std::size_t length;
};

Sequence sequence_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {true, 1};
  // Expected length and the allowed range of the second byte, which rules out overlong forms,
  // surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {false, 1};
  }
  std::size_t fitting = 1;
  while (fitting < length && pos + fitting < text.size()) {
    const auto next = static_cast<unsigned char>(text[pos + fitting]);
    const bool fits = fitting == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!fits) break;
    ++fitting;
  }
  return {fitting == length, fitting};
}
}  // namespace

bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    Sequence sequence = sequence_at(text, pos);
    if (!sequence.is_valid) return false;
    pos += sequence.length;
  }
  return true;
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Sequence sequence = sequence_at(text, pos);
    if (sequence.is_valid) out.append(text.substr(pos, sequence.length));
    else out += "\xEF\xBF\xBD";
    pos += sequence.length;
  }
  return out;
}

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  Sequence sequence = sequence_at(text, pos);
  length = sequence.length;
  if (!sequence.is_valid) return 0xFFFD;
  auto lead = static_cast<unsigned char>(text[pos]);
  if (length == 1) return lead;
  char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: decode forwards.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, start, length))) break;
    start += length;
  }
  // Trailing: step back to the lead byte of the last code point.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, lead, length))) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

}  // namespace trackweld::utf8
