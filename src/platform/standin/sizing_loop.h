#pragma once

#include <cstdint>

#include "src/platform/desktop_types.h"

// The system's modal sizing loop, as the model runs it for a drag that starts
// on a window's sizing border: the window is asked where the press is
// (WM_NCHITTEST); on an edge or a corner it hears WM_ENTERSIZEMOVE and
// WM_GETMINMAXINFO, then for every move of the pointer a WM_SIZING with the
// rectangle (held to its minimum track size, which it may still change) and
// the new frame as SetWindowPos gives it, and WM_EXITSIZEMOVE when the button
// is let go. The pointer's messages go to the loop, not to the window's
// client area, while it runs. Messages to the window wait for its thread.
namespace platform::standin {

struct DesktopState;

// DefWindowProc's WM_NCHITTEST: on a window with a sizing frame that is not
// maximised, the outer band of the frame's width (8 px at 96 DPI) names its
// edge or corner; anywhere else is the client area.
std::int32_t sizing_border_hit(Hwnd hwnd, Point screen);

// The window's own answer for a press at `screen`: its sizing border's hit
// code, or 0 when the press is not on one.
std::int32_t sizing_hit_at(Hwnd hwnd, Point screen);

void begin_sizing(DesktopState& state, Hwnd hwnd, std::int32_t hit, Point screen);
bool sizing_active(DesktopState& state);
void continue_sizing(DesktopState& state, Point screen);
void end_sizing(DesktopState& state);

}  // namespace platform::standin
