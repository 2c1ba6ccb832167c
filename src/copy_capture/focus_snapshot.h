#pragma once

#include <string>

#include "src/platform/desktop_types.h"

// One line that says where the keyboard focus of a window's thread is, for
// the copy steps' logs and for telling whether the focus stayed put across a
// send: "foregroundHwnd=Some(0x..) threadId=.. pid=.. flags=.. activeHwnd=..".
namespace velquist_lib::commands::clipboard {

std::string describe_focus_snapshot(platform::Hwnd hwnd);

// The window's class name, or "none".
std::string window_class_text(platform::Hwnd hwnd);

// "Some(0x1a2b)" or "None".
std::string optional_hwnd_text(platform::Hwnd hwnd);

}  // namespace velquist_lib::commands::clipboard
