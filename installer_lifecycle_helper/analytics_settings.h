#pragma once

#include <string_view>

// The deployment's analytics settings, given by the build (CMake cache
// entries of the same names). A compile outside the build, such as the
// portability check, has none and sees them empty.
#ifndef VELQUIST_ANALYTICS_COLLECTOR_HOST
#define VELQUIST_ANALYTICS_COLLECTOR_HOST ""
#endif
#ifndef VELQUIST_ANALYTICS_CAPTURE_HOST
#define VELQUIST_ANALYTICS_CAPTURE_HOST ""
#endif
#ifndef VELQUIST_ANALYTICS_MEASUREMENT_ID
#define VELQUIST_ANALYTICS_MEASUREMENT_ID ""
#endif
#ifndef VELQUIST_ANALYTICS_API_SECRET
#define VELQUIST_ANALYTICS_API_SECRET ""
#endif
#ifndef VELQUIST_ANALYTICS_PROJECT_KEY
#define VELQUIST_ANALYTICS_PROJECT_KEY ""
#endif

namespace installer_lifecycle_helper::analytics_settings {

inline constexpr std::string_view collector_host = VELQUIST_ANALYTICS_COLLECTOR_HOST;
inline constexpr std::string_view capture_host = VELQUIST_ANALYTICS_CAPTURE_HOST;
inline constexpr std::string_view measurement_id = VELQUIST_ANALYTICS_MEASUREMENT_ID;
inline constexpr std::string_view api_secret = VELQUIST_ANALYTICS_API_SECRET;
inline constexpr std::string_view project_key = VELQUIST_ANALYTICS_PROJECT_KEY;

}  // namespace installer_lifecycle_helper::analytics_settings
