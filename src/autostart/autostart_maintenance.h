#pragma once

#include <string_view>

// Once per start of the production program: a registration under the legacy
// value name moves to the current one, and our command gets its quoted form.
// Only logs; never fails the start.
namespace velquist_lib::autostart {

void run_autostart_maintenance(std::string_view executable_path);

}  // namespace velquist_lib::autostart
