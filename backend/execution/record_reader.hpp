#pragma once
// Reads one plan record through its declaration (plan_records.hpp): every key is looked up in the record's
// fields and checked as declared there (presence, type, words, range), so the decoder cannot read a key the
// printed contract does not show, or read it otherwise. Refusals throw decode::DecodeError, worded as the plan's
// readers always have ("missing field `path`", "`crf`: 52 is outside the allowed range, 0 to 51"); a nested
// record's refusal names where it sits ("in plan.operations[2].source.video: ...").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_decode.hpp"
#include "execution/plan_records.hpp"

namespace trackweld::execution::records {

// Runs a nested reader and names the place of a failure.
template <class Fn>
auto within(const std::string& where, Fn&& read) {
  try {
    return read();
  } catch (const decode::DecodeError& e) {
    std::string what = e.what();
    if (what.starts_with("in ")) throw decode::DecodeError("in " + where + "." + what.substr(3));
    throw decode::DecodeError("in " + where + ": " + what);
  }
}

class Reader {
 public:
  // `value` must be an object (refused with the record's noun otherwise); a tagged record's tag is read at once.
  Reader(std::string_view record, const nlohmann::json& value);

  const Record& record() const { return record_; }
  std::string_view variant() const { return variant_; }
  // The key is present (null included), whatever its declaration says of it.
  bool has(std::string_view key) const;

  // The value under the key, checked as declared; none where the declaration lets it be absent (or null).
  const nlohmann::json* value(std::string_view key) const;

  // Required keys (or keys required by another one here), of their declared type.
  std::string text(std::string_view key) const;
  double number(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::int32_t integer(std::string_view key) const;
  bool boolean(std::string_view key) const;

  std::optional<std::string> maybe_text(std::string_view key) const;
  std::optional<double> maybe_number(std::string_view key) const;
  std::optional<std::uint32_t> maybe_u32(std::string_view key) const;
  std::optional<bool> maybe_boolean(std::string_view key) const;

  // A nested record under the key, read by `read(const Reader&)`; none when it may be absent and is.
  template <class Read>
  auto record(std::string_view key, Read&& read) const {
    const Field& declared = typed(key, Type::Record);
    const nlohmann::json* nested = value(key);
    if (!nested) decode::missing(key);
    return within(std::string(key), [&] { return read(Reader(declared.record, *nested)); });
  }
  template <class Read>
  auto maybe_record(std::string_view key, Read&& read) const -> std::optional<decltype(read(*this))> {
    const Field& declared = typed(key, Type::Record);
    const nlohmann::json* nested = value(key);
    if (!nested) return std::nullopt;
    return within(std::string(key), [&] { return read(Reader(declared.record, *nested)); });
  }

  // A list of records under the key, each read by `read(const Reader&)`; empty when it may be absent and is.
  template <class Item, class Read>
  std::vector<Item> list(std::string_view key, Read&& read) const {
    const Field& declared = typed(key, Type::List);
    std::vector<Item> items;
    const nlohmann::json* list = value(key);
    if (!list) return items;
    items.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
      items.push_back(within(std::string(key) + "[" + std::to_string(i) + "]",
                             [&] { return read(Reader(declared.record, (*list)[i])); }));
    }
    return items;
  }

 private:
  const Field& declared(std::string_view key) const;
  const Field& typed(std::string_view key, Type type) const;
  bool is_required(const Field& field) const;

  const Record& record_;
  const nlohmann::json& object_;
  std::string variant_;
};

}  // namespace trackweld::execution::records
