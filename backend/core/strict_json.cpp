#include "core/strict_json.hpp"

#include <set>
#include <vector>

namespace trackweld {

std::expected<JsonWithDuplicates, JsonReadError> parse_json_noting_duplicates(std::string_view text,
                                                                              const JsonLimits& limits,
                                                                              const JsonParseWatch& also_watch) {
  using nlohmann::json;
  // One set of seen keys per open object; the parser reports each key before its value.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> outermost_key;  // the key of the outermost object whose value is being read
  std::optional<DuplicateKey> duplicate;
  auto watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (also_watch) also_watch(depth, event, parsed);
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        const bool is_outermost = open_objects.size() == 1;
        if (!duplicate && !open_objects.empty() && !open_objects.back().insert(key).second) {
          duplicate = DuplicateKey{key, is_outermost ? std::nullopt : outermost_key};
        }
        if (is_outermost) outermost_key = std::move(key);
        break;
      }
      default: break;
    }
  };
  auto value = parse_bounded_json(text, limits, watch_keys);
  if (!value) return std::unexpected(std::move(value.error()));
  return JsonWithDuplicates{std::move(*value), std::move(duplicate)};
}

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text, const JsonLimits& limits) {
  auto read = parse_json_noting_duplicates(text, limits);
  if (!read) return std::unexpected(std::move(read.error().detail));
  if (read->duplicate) return std::unexpected(read->duplicate->description());
  return std::move(read->value);
}

}  // namespace trackweld
