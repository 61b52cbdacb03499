#pragma once
#include <nlohmann/json.hpp>

namespace trackweld::host {

// {"os", "arch", "version"}: fixed when the program is built; version is the WebKitGTK version.
nlohmann::ordered_json platform_info();

}  // namespace trackweld::host
