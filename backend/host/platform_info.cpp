#include "host/platform_info.hpp"

#include <algorithm>
#include <thread>

namespace trackweld::host {

nlohmann::ordered_json platform_info() {
  nlohmann::ordered_json out;
  out["os"] = "linux";
  out["arch"] = TRACKWELD_ARCH;
  out["version"] = TRACKWELD_SHELL_VERSION;
  // What the page's "auto" number of simultaneous operations (and ffprobe runs) is worked out from.
  out["cores"] = std::max(1u, std::thread::hardware_concurrency());
  return out;
}

}  // namespace trackweld::host
