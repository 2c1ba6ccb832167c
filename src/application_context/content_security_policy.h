#pragma once

#include <string>
#include <vector>

#include "src/application_context/build_settings.h"
#include "src/embedded_assets/csp_directives.h"

// The content security policy every application page is served with. The page
// scheme extends its script-src with the embedded script hashes; style-src is
// sent as written.
namespace velquist_lib::application_context {

using embedded_assets::content_security_policy_text;
using embedded_assets::CspDirective;

// The eleven directives in their order. Pages load scripts only from the
// embedded table, so no remote script origin and no development server is
// named; hosts whose setting is empty are left out.
std::vector<CspDirective> content_security_policy_directives(const DeploymentSettings& settings);

}  // namespace velquist_lib::application_context
