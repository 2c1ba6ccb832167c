#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/embedded_assets/embedded_asset_table.h"

namespace velquist_lib::embedded_assets {

// The configured policy with script-src extended, in this order: "'self'"
// when it lacks it, one "'nonce-N'" per nonce, then the hashes. Every other
// directive, style-src included, is sent as configured. A policy without
// script-src gets one at its end.
std::string extend_page_policy(std::string_view policy, const std::vector<std::string>& nonces,
                               const std::vector<CspScriptHash>& hashes);

}  // namespace velquist_lib::embedded_assets
