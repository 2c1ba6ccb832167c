#pragma once

#include "src/shell/invoke.h"

// A window's frame as the page's own title area needs it: visible, in front,
// maximized; the maximize button; and the non-activating style.
namespace velquist_lib::command_wrappers {

// {label}: {label, visible, focused, maximized}. Main thread.
void get_window_frame_state(shell::Invoke call);
// {label}: maximizes or restores, then the frame state. The translation
// panel's blur generation moves twice and its blur decision runs again; the
// OCR window's blur version moves once. Main thread.
void toggle_window_maximize(shell::Invoke call);
// {label, capsuleFocusTransition?}: null. Main thread.
void set_window_no_activate(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
