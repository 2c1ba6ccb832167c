#include "src/build_facts/build_facts.h"

// The build writes the revision header on every run (cmake/build_identity.cmake);
// a bare compile (the portability check) has none and sees forty zeros.
#if __has_include("velquist_build_revision.inc")
#include "velquist_build_revision.inc"
#endif
#ifndef VELQUIST_BUILD_REVISION
#define VELQUIST_BUILD_REVISION "0000000000000000000000000000000000000000"
#endif
#ifndef VELQUIST_BUILD_MODE
#define VELQUIST_BUILD_MODE "release"
#endif

namespace velquist_lib::build_facts {

std::string_view build_revision() {
  return VELQUIST_BUILD_REVISION;
}

std::string_view build_mode() {
  return VELQUIST_BUILD_MODE;
}

}  // namespace velquist_lib::build_facts
