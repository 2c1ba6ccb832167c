#pragma once

#include <array>
#include <string_view>

#include "src/shell/service.h"

namespace shell::services {

// Commands of macOS alone, refused with "app command '{command}' is not
// available on this platform".
inline constexpr std::array<std::string_view, 5> macos_only_app_commands = {
    "app_show", "app_hide", "set_dock_visibility", "fetch_data_store_identifiers",
    "remove_data_store"};

// The shell's own version, as the shell-version query answers it.
inline constexpr std::string_view shell_version_text = "1.0.0";

// "app": name, version and identifier of the application; the shell's
// version; its package kind (null: a running build does not know how it was
// installed); whether it has several windows (it has); its default window
// icon (none). set_app_theme {theme: "light", "dark" or null} gives every
// window that theme, or the system's again. The desktop shell
// emits no application events, so a listener for one is refused with
// "app event '{event}' is not emitted on this platform".
Service app_service();

}  // namespace shell::services
