#pragma once

#include "src/core/json.h"
#include "src/hooks/capsule_hooks_config.h"

// The hooks configuration that the stored capsule settings ("capsule.config"
// in the settings store) give, for the hooks that start before any page has
// sent its own: the same rules as the main page's.
namespace velquist_lib::hooks {

// Never fails: a switch that is absent or not a boolean takes its default,
// and so does every switch when `settings` is not an object. The filter is
// "appFilter" when it reads with version 2, else the older "blacklist" and
// "whitelist" lists of executable names.
CapsuleHooksConfig capsule_hooks_config_from_settings(const core::Json& settings);

}  // namespace velquist_lib::hooks
