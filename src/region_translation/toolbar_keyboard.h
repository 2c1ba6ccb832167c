#pragma once

#include <string_view>

#include "src/core/result.h"
#include "src/shell/window_event.h"

namespace shell {
class App;
}  // namespace shell

// While one of its choice lists is open the toolbar takes the keys: it is
// made the foreground window, as the owner of a pop-up menu must be, and the
// foreground goes back to the window it came from when the list closes. A
// press elsewhere moves the foreground away from it; its page is then told,
// so the list closes as a menu does.
namespace velquist_lib::region_translation {

inline constexpr std::string_view toolbar_focus_lost_event =
    "region-translation:toolbar-focus-lost";

// Main thread, from the toolbar's page only. Taking fails when the host is
// not ready or the system refuses the foreground; giving back returns the
// foreground only while the toolbar still has it and its window still exists.
core::Status set_region_translation_toolbar_keyboard_focus(shell::App& app, std::string_view caller,
                                                           bool focused);

// The toolbar window's loss of activation: the window to go back to is
// forgotten and the page is told with toolbar_focus_lost_event.
void handle_region_translation_toolbar_focus_event(shell::App& app,
                                                   const shell::WindowEvent& event);

}  // namespace velquist_lib::region_translation
