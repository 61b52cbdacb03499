#include "core/app_error.hpp"

namespace trackweld {

// The wire names predate the C++ names ("Shell" for a dialog that failed, "Sidecar" for a missing
// ffmpeg/ffprobe); the UI, the tests and saved reports read these texts, so they stay as they are.
std::string_view error_kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "Io";
    case ErrorKind::Json: return "Json";
    case ErrorKind::Dialog: return "Shell";
    case ErrorKind::ToolUnavailable: return "Sidecar";
    case ErrorKind::Probe: return "Probe";
    case ErrorKind::Preset: return "Preset";
    case ErrorKind::Config: return "Config";
    case ErrorKind::ExecutionNotFound: return "ExecutionNotFound";
    case ErrorKind::Other: return "Other";
  }
  return "Other";
}

AppError AppError::from_json_exception(const nlohmann::json::exception& e) {
  // nlohmann prefixes its texts with "[json.exception.type_error.302] "; the user gains nothing from it.
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  }
  return json(std::move(text));
}

std::string AppError::message() const {
  switch (kind_) {
    case ErrorKind::Io: return "I/O error: " + detail_;
    case ErrorKind::Json: return "JSON error: " + detail_;
    case ErrorKind::Dialog: return "Window shell error: " + detail_;
    case ErrorKind::ToolUnavailable: return "Sidecar unavailable: " + detail_;
    case ErrorKind::Probe: return "Probe failed: " + detail_;
    case ErrorKind::Preset: return "Preset error: " + detail_;
    case ErrorKind::Config: return "Config error: " + detail_;
    case ErrorKind::ExecutionNotFound: return "Execution " + detail_ + " not found";
    case ErrorKind::Other: return detail_;
  }
  return detail_;
}

nlohmann::ordered_json AppError::to_json() const {
  nlohmann::ordered_json out;
  out["kind"] = std::string(error_kind_text(kind_));
  out["message"] = message();
  if (!code_.empty()) out["code"] = code_;
  return out;
}

}  // namespace trackweld
