#pragma once

#include <string_view>

#include "src/shell/service.h"

namespace shell::services {

// The shell's own version, as the shell-version query answers it.
inline constexpr std::string_view shell_version_text = "1.0.0";

// "app": name, version and identifier of the application; the shell's
// version; its package kind (null: a running build does not know how it was
// installed); whether it has several windows (it has). The desktop shell
// emits no application events, so a listener for one is refused with
// "app event '{event}' is not emitted on this platform".
Service app_service();

}  // namespace shell::services
