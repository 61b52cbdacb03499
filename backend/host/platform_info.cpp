/*
 * Builds a small JSON object from compile-time constants; nothing is queried at run time.
 */
#include "host/platform_info.hpp"

namespace trackweld::host {

nlohmann::ordered_json platform_info() {
  nlohmann::ordered_json out;
  out["os"] = "linux";
  out["arch"] = TRACKWELD_ARCH;
  out["version"] = TRACKWELD_SHELL_VERSION;
  return out;
}

}  // namespace trackweld::host
