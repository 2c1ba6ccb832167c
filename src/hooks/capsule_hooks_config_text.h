#pragma once

#include <string>

#include "src/hooks/capsule_hooks_config.h"

// The capsule hooks configuration as the diagnostic log shows it: one line
// naming every switch, the trigger actions and the application filter.
namespace velquist_lib::hooks {

// "[HooksConfig] enabled=true, trigger_actions=[Copy], double_click=true, ..."
std::string capsule_hooks_config_line(const CapsuleHooksConfig& config);

// "[HooksConfig] activation enabled=true trigger_actions=[Copy], double_click=true, ...":
// the configuration the product runtime's activation gave the hooks.
std::string capsule_hooks_activation_line(const CapsuleHooksConfig& config);

// "ApplicationFilterConfigV2 { version: 2, blacklist: [...], whitelist: [...] }"
std::string application_filter_text(const ApplicationFilterConfigV2& filter);

}  // namespace velquist_lib::hooks
