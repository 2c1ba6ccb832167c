#include "src/lib/build_identity.h"

// cmake/build_identity.cmake defines both; a bare compile (the portability
// check) sees these.
#ifndef VELQUIST_BUILD_REVISION
#define VELQUIST_BUILD_REVISION "0000000000000000000000000000000000000000"
#endif
#ifndef VELQUIST_BUILD_MODE
#define VELQUIST_BUILD_MODE "release"
#endif

namespace velquist_lib {

std::string_view build_revision() {
  return VELQUIST_BUILD_REVISION;
}

std::string_view build_mode() {
  return VELQUIST_BUILD_MODE;
}

startup_diagnostics::StartupBuildIdentity startup_build_identity(std::string app_version) {
  return {std::move(app_version), std::string(build_revision()), std::string(revision_source),
          std::string(build_mode())};
}

}  // namespace velquist_lib
