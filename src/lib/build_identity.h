#pragma once

#include <string>
#include <string_view>

#include "src/startup_diagnostics/startup_trace.h"

// The build facts fixed at build time.
namespace velquist_lib {

inline constexpr std::string_view revision_source = "release-input";

// 40 hexadecimal digits.
std::string_view build_revision();
// "release".
std::string_view build_mode();

// With the configuration's version.
startup_diagnostics::StartupBuildIdentity startup_build_identity(std::string app_version);

}  // namespace velquist_lib
