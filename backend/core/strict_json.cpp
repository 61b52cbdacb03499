#include "core/strict_json.hpp"

#include <set>
#include <vector>

#include "core/app_error.hpp"

namespace trackweld {

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text) {
  using nlohmann::json;
  // One set of seen keys per open object; the parser reports each key before its value.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto watch_keys = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!duplicate && !open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  try {
    json value = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/true);
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
    return value;
  } catch (const json::exception& e) {
    return std::unexpected(AppError::from_json_exception(e).detail());
  }
}

}  // namespace trackweld
