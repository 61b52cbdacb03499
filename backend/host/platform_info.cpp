#include "host/platform_info.hpp"

#include "os/process.hpp"

namespace trackweld::host {

nlohmann::ordered_json platform_info() {
  nlohmann::ordered_json out;
  out["os"] = "linux";
  out["arch"] = TRACKWELD_ARCH;
  out["version"] = TRACKWELD_SHELL_VERSION;
  // What the page's "auto" number of simultaneous operations (and ffprobe runs) is worked out from.
  out["cores"] = os::usable_cores();
  return out;
}

}  // namespace trackweld::host
