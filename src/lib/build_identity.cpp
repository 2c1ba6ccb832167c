#include "src/lib/build_identity.h"

#include "src/build_facts/build_facts.h"

namespace velquist_lib {

std::string_view build_revision() {
  return build_facts::build_revision();
}

std::string_view build_mode() {
  return build_facts::build_mode();
}

startup_diagnostics::StartupBuildIdentity startup_build_identity(std::string app_version) {
  return {std::move(app_version), std::string(build_revision()), std::string(revision_source),
          std::string(build_mode())};
}

}  // namespace velquist_lib
