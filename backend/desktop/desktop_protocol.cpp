#include "desktop/desktop_protocol.hpp"

#include <cctype>

#include "core/dialogs.hpp"
#include "core/percent_decode.hpp"
#include "core/product.hpp"
#include "core/strict_json.hpp"

namespace trackweld::desktop {

namespace {
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

PageMessage parse_page_message(std::string_view text) {
  // The command's name as soon as the parser has read it, so arguments refused on the way still say whose
  // they were.
  std::optional<std::string> name_seen;
  bool is_at_name = false;
  auto watch_name = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth != 1) return;
    if (event == nlohmann::json::parse_event_t::key) is_at_name = parsed == "name";
    else if (event == nlohmann::json::parse_event_t::value && is_at_name && parsed.is_string() && !name_seen)
      name_seen = parsed.get<std::string>();
  };
  auto read = parse_json_noting_duplicates(text, page_message_json_limits, watch_name);
  if (!read && read.error().kind == JsonReadError::Kind::TooDeep && name_seen) {
    return CommandMessage{*name_seen, nlohmann::json::object(),
                          protocol::UnreadableArguments{false, protocol::unreadable_arguments_text(read.error())}};
  }
  if (!read && read.error().is_over_limit()) {
    return UnreadableMessage{"the bridge message is refused: " + protocol::unreadable_arguments_text(read.error())};
  }
  if (!read || !read->value.is_object()) return UnreadableMessage{"the bridge message is not a JSON object"};
  const nlohmann::json& message = read->value;
  const std::optional<DuplicateKey>& duplicate = read->duplicate;
  if (duplicate && duplicate->outer_key != "args") {
    return UnreadableMessage{"the bridge message has a " + duplicate->description()};
  }
  if (auto query = message.find("query"); query != message.end()) {
    if (!query->is_string()) return UnreadableMessage{"the bridge query is not a text"};
    return QueryMessage{query->get<std::string>()};
  }
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) {
    return UnreadableMessage{"the bridge message has no command name"};
  }
  CommandMessage command{name->get<std::string>(), nlohmann::json::object(), std::nullopt};
  if (auto args = message.find("args"); args != message.end()) command.args = *args;
  if (duplicate) command.unreadable_args = protocol::UnreadableArguments{true, duplicate->description()};
  return command;
}

protocol::ReadArguments CommandMessage::arguments() const {
  if (unreadable_args) return std::unexpected(*unreadable_args);
  return args;
}

std::string query_reply(const QueryMessage& query) {
  if (query.query == "appVersion") return reply_envelope(nlohmann::ordered_json(app_version));
  return reply_envelope(BridgeRefusal{"unknown query " + query.query});
}

std::optional<std::string> app_path_of(std::string_view uri) {
  const std::string prefix = std::string(app_origin);
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  // "app://localhost.evil/" or "app://localhost:8080/" are other origins.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  if (path.empty()) return std::string("/");
  return std::string(path);
}

bool is_external_link(std::string_view uri) {
  return starts_with_ignoring_case(uri, "https://") || starts_with_ignoring_case(uri, "http://") ||
         (starts_with_ignoring_case(uri, "mailto:") && uri.size() > 7);
}

std::string case_insensitive_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(byte));
      glob += static_cast<char>(std::toupper(byte));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      glob += '[';  // a glob character in an extension stands for itself
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

namespace {
// "file:///a%20b" or "file://localhost/a%20b" → "/a b".
std::optional<std::string> local_path_of(std::string_view uri) {
  if (!starts_with_ignoring_case(uri, "file://")) return std::nullopt;
  std::string_view rest = uri.substr(7);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  const bool is_this_machine = host.empty() || (host.size() == 9 && starts_with_ignoring_case(host, "localhost"));
  if (!is_this_machine) return std::nullopt;
  auto path = text::percent_decode(rest.substr(slash));
  // A path cannot hold NUL.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}
}  // namespace

std::vector<std::string> file_paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path_of(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

bool DragPositionFilter::should_send(double x, double y, std::int64_t now_ms) {
  if (has_sent_ && x == last_x_ && y == last_y_) return false;
  if (has_sent_ && now_ms - last_ms_ < interval_ms_) return false;
  has_sent_ = true;
  last_x_ = x;
  last_y_ = y;
  last_ms_ = now_ms;
  return true;
}

}  // namespace trackweld::desktop
