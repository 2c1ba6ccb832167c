#pragma once

#include "src/shell/command_rows.h"

// A window's frame as the page's own title area needs it: visible, in front,
// maximized; the maximize button; and the non-activating style. Main thread;
// "Window '{label}' not found" for a label without a window.
//
// get_window_frame_state {label}: {label, visible, focused, maximized}.
// toggle_window_maximize {label}: maximizes or restores, then the frame
// state; the translation panel's blur generation moves twice and its blur
// decision runs again, the OCR window's blur version moves once.
// set_window_no_activate {label, capsuleFocusTransition?}: null.
namespace velquist_lib::commands::window::window_frame {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::window_frame
