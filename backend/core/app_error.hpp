#pragma once
// The one error value of every backend operation. Its display text is what the user finally reads.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace trackweld {

enum class ErrorKind { Io, Json, Dialog, ToolUnavailable, Probe, Preset, Config, ExecutionNotFound, Other };

std::string_view error_kind_text(ErrorKind kind);

class AppError {
 public:
  AppError(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static AppError io(std::string description) { return {ErrorKind::Io, std::move(description)}; }
  static AppError io(const std::error_code& ec) { return {ErrorKind::Io, ec.message()}; }
  static AppError json(std::string description) { return {ErrorKind::Json, std::move(description)}; }
  static AppError dialog(std::string description) { return {ErrorKind::Dialog, std::move(description)}; }
  static AppError tool_unavailable(std::string text) { return {ErrorKind::ToolUnavailable, std::move(text)}; }
  static AppError probe(std::string text) { return {ErrorKind::Probe, std::move(text)}; }
  static AppError preset(std::string text) { return {ErrorKind::Preset, std::move(text)}; }
  static AppError config(std::string text) { return {ErrorKind::Config, std::move(text)}; }
  static AppError execution_not_found(std::string id) { return {ErrorKind::ExecutionNotFound, std::move(id)}; }
  static AppError other(std::string text) { return {ErrorKind::Other, std::move(text)}; }
  // A JSON reader/writer failure as thrown by nlohmann::json.
  static AppError from_json_exception(const nlohmann::json::exception& e);

  ErrorKind kind() const { return kind_; }
  // The payload: the system/JSON/shell description, or the kind's text.
  const std::string& detail() const { return detail_; }
  // The display text, e.g. "Sidecar unavailable: ..." or "Execution X not found".
  std::string message() const;
  // What went wrong, for a program to tell (a probe's "not_found", "timed_out"...); empty where none is given.
  const std::string& code() const { return code_; }
  AppError with_code(std::string code) const& {
    AppError coded = *this;
    coded.code_ = std::move(code);
    return coded;
  }
  // {"kind": ..., "message": ..., "code"?: ...}
  nlohmann::ordered_json to_json() const;

  bool operator==(const AppError&) const = default;

 private:
  ErrorKind kind_;
  std::string detail_;
  std::string code_;
};

template <class T>
using Result = std::expected<T, AppError>;

// Shorthand for returning an error from a function whose result is Result<T>.
inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

}  // namespace trackweld
