#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace trackweld {

// What the UI reads to choose between the main window and the first-launch download view.
struct FfmpegStatus {
  bool available = false;
  std::optional<std::string> version;  // only when available
  std::optional<std::string> path;     // only when available
  std::optional<std::string> error;    // only when not available

  // Keys in the order available, version, path, error; absent fields left out.
  nlohmann::ordered_json to_json() const;
  bool operator==(const FfmpegStatus&) const = default;
};

}  // namespace trackweld
