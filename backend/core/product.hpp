#pragma once
// The application's identity: the name on the window, the version every transport reports.

namespace trackweld {

inline constexpr const char* product_name = "TrackWeld";
inline constexpr const char* app_version = TRACKWELD_VERSION;
inline constexpr const char* bundle_identifier = "dev.korvane.trackweld";

}  // namespace trackweld
