#include "core/protocol.hpp"

#include "core/strict_json.hpp"

namespace trackweld::protocol {

namespace {
BridgeRefusal not_found(const CommandTable& table, const std::string& name) {
  std::string text = "command " + name + " not found";
  const auto close = table.close_names(name);
  for (std::size_t i = 0; i < close.size(); ++i) {
    text += (i == 0 ? "; did you mean " : i + 1 == close.size() ? " or " : ", ") + close[i];
  }
  if (!close.empty()) text += "?";
  return BridgeRefusal{text};
}

BridgeRefusal invalid_args(const std::string& name, const std::string& detail) {
  return BridgeRefusal{"invalid args for command `" + name + "`: " + detail};
}
}  // namespace

std::string unreadable_arguments_text(const JsonReadError& error) {
  switch (error.kind) {
    case JsonReadError::Kind::TooLarge:
      return "the arguments are larger than " + describe_byte_limit(request_json_limits.max_bytes);
    case JsonReadError::Kind::TooDeep:
      return "the arguments nest deeper than " + std::to_string(request_json_limits.max_depth) + " levels";
    case JsonReadError::Kind::Syntax: break;
  }
  return "the arguments are not valid JSON";
}

ReadArguments read_arguments(std::string_view argument_text) {
  if (argument_text.empty()) return nlohmann::json::object();
  auto read = parse_json_noting_duplicates(argument_text, request_json_limits);
  if (!read) return std::unexpected(UnreadableArguments{false, unreadable_arguments_text(read.error())});
  if (read->duplicate) return std::unexpected(UnreadableArguments{true, read->duplicate->description()});
  return std::move(read->value);
}

DecodedRequest decode_read_request(const CommandTable& table, const std::string& name, const ReadArguments& arguments) {
  if (!arguments) {
    if (!table.find(name)) return not_found(table, name);
    return invalid_args(name, arguments.error().detail);
  }
  return decode_object_request(table, name, *arguments);
}

DecodedRequest decode_object_request(const CommandTable& table, const std::string& name, const nlohmann::json& object) {
  const CommandRow* row = table.find(name);
  if (!row) return not_found(table, name);
  if (!object.is_object()) return invalid_args(name, "expected an object, got " + decode::describe(object));
  try {
    return DecodedCommand{row, row->bind(object)};
  } catch (const decode::KeyedDecodeError& e) {
    return BridgeRefusal{"invalid args `" + e.key() + "` for command `" + name + "`: " + e.what()};
  } catch (const decode::DecodeError& e) {
    return invalid_args(name, e.what());
  } catch (const nlohmann::json::exception& e) {
    return invalid_args(name, AppError::from_json_exception(e).detail());
  }
}

DecodedRequest decode_request(const CommandTable& table, const std::string& name, std::string_view argument_text) {
  return decode_read_request(table, name, read_arguments(argument_text));
}

std::string safe_dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Reply make_reply(const DispatchOutcome& outcome) {
  if (const auto* value = std::get_if<nlohmann::ordered_json>(&outcome)) return {ReplyKind::Value, safe_dump(*value)};
  if (const auto* error = std::get_if<AppError>(&outcome)) return {ReplyKind::Error, safe_dump(error->to_json())};
  return {ReplyKind::Refusal, std::get<BridgeRefusal>(outcome).text};
}

std::string reply_envelope(const DispatchOutcome& outcome) {
  const Reply reply = make_reply(outcome);
  switch (reply.kind) {
    case ReplyKind::Value: return R"({"ok":)" + reply.body + "}";
    case ReplyKind::Error: return R"({"error":)" + reply.body + "}";
    case ReplyKind::Refusal: break;
  }
  return safe_dump(nlohmann::ordered_json{{"refusal", reply.body}});
}

}  // namespace trackweld::protocol
