#pragma once
// The UI's built files, compiled into the executable (see cmake/embed_assets.cmake).
#include <optional>
#include <string_view>

namespace trackweld::assets {

struct UiAsset {
  std::string_view mime_type;
  std::string_view bytes;
};

// "/" and "" mean "/index.html". Paths are the dist-relative paths with a leading slash.
std::optional<UiAsset> find_ui_asset(std::string_view path);

}  // namespace trackweld::assets
