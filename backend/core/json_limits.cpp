/*
 * Reads and writes JSON text within fixed bounds, reporting a breach as an error value. Reading
 * checks the byte size first, then counts nesting from inside the parser's callback; writing sends
 * the serializer's output through a sink that counts bytes. Both stop midway by throwing a private
 * type that is caught in the same function, so it does not reach callers.
 */
#include "core/json_limits.hpp"

#include <memory>

#include "core/app_error.hpp"

namespace trackweld {

namespace {
// Thrown from the parser's callback to stop reading at the first level past the limit.
struct NestedTooDeep {};

// Thrown by the counting output once the text would pass its limit.
struct DumpTooLarge {};

// Collects the serializer's output and stops it at the limit.
class LimitedOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  LimitedOutput(std::string& out, std::size_t max_bytes) : out_(out), max_bytes_(max_bytes) {}
  void write_character(char c) override {
    // Checked before the append, so the text can reach the limit exactly but not pass it.
    if (out_.size() + 1 > max_bytes_) throw DumpTooLarge{};
    out_.push_back(c);
  }
  void write_characters(const char* s, std::size_t length) override {
    // The text is never longer than max_bytes_, so the subtraction cannot wrap, whereas adding
    // length to the size could.
    if (length > max_bytes_ - out_.size()) throw DumpTooLarge{};
    out_.append(s, length);
  }

 private:
  std::string& out_;
  std::size_t max_bytes_;
};

template <typename Json>
std::expected<std::string, std::string> dump_within(const Json& value, int indent, std::size_t max_bytes) {
  std::string text;
  // nlohmann's own serializer, as dump() uses it, writing into an output that refuses to grow past the limit.
  nlohmann::detail::serializer<Json> serializer(std::make_shared<LimitedOutput>(text, max_bytes), ' ');
  try {
    // A negative indent means compact output on one line, as with dump(); zero still breaks lines
    // but does not indent them.
    if (indent >= 0) serializer.dump(value, true, false, static_cast<unsigned int>(indent));
    else serializer.dump(value, false, false, 0);
  } catch (const DumpTooLarge&) {
    // The partly built text is dropped, so a caller gets the whole text or none of it.
    return std::unexpected("the JSON text would be larger than " + describe_byte_limit(max_bytes));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(AppError::from_json_exception(e).detail());
  }
  return text;
}
}  // namespace

std::string describe_byte_limit(std::size_t bytes) {
  constexpr std::size_t kib = 1024;
  constexpr std::size_t mib = kib * 1024;
  // Only whole multiples use the larger unit: 4194304 gives "4 MiB", 1572864 gives "1536 KiB" and
  // 1500 gives "1500 bytes".
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::expected<nlohmann::json, JsonReadError> parse_bounded_json(std::string_view text, const JsonLimits& limits,
                                                                const JsonParseWatch& watch) {
  using nlohmann::json;
  // Refused by size before any parsing, so an oversized text costs no parser memory.
  if (text.size() > limits.max_bytes) {
    return std::unexpected(JsonReadError{JsonReadError::Kind::TooLarge,
                                         "the JSON text is larger than " + describe_byte_limit(limits.max_bytes)});
  }
  const std::size_t max_depth = limits.max_depth;
  auto bounded = [&](int depth, json::parse_event_t event, json& parsed) {
    // `depth` counts the containers already open around this one.
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    // The outermost container arrives with depth 0. With a limit of 64, the 65th nested one
    // arrives with depth 64, and 65 > 64 stops the parse before the watch sees it.
    if (opens && static_cast<std::size_t>(depth) + 1 > max_depth) throw NestedTooDeep{};
    if (watch) watch(depth, event, parsed);
    return true;
  };
  try {
    // NestedTooDeep is not one of the library's exceptions, so it passes through the parser and
    // keeps its own error kind below.
    return json::parse(text.begin(), text.end(), bounded, /*allow_exceptions=*/true);
  } catch (const NestedTooDeep&) {
    return std::unexpected(JsonReadError{JsonReadError::Kind::TooDeep,
                                         "the JSON text nests deeper than " + std::to_string(max_depth) + " levels"});
  } catch (const json::exception& e) {
    return std::unexpected(JsonReadError{JsonReadError::Kind::Syntax, AppError::from_json_exception(e).detail()});
  }
}

std::expected<std::string, std::string> bounded_dump(const nlohmann::json& value, int indent, std::size_t max_bytes) {
  return dump_within(value, indent, max_bytes);
}

std::expected<std::string, std::string> bounded_dump(const nlohmann::ordered_json& value, int indent,
                                                     std::size_t max_bytes) {
  return dump_within(value, indent, max_bytes);
}

}  // namespace trackweld
