#include "core/ffmpeg_status.hpp"

namespace trackweld {

nlohmann::ordered_json FfmpegStatus::to_json() const {
  nlohmann::ordered_json out;
  out["available"] = available;
  if (version) out["version"] = *version;
  if (path) out["path"] = *path;
  if (error) out["error"] = *error;
  return out;
}

}  // namespace trackweld
