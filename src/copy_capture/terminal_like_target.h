#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/platform/desktop_types.h"

// In a console or terminal Ctrl+C interrupts instead of copying, so the
// copy capture asks whether the foreground window looks like one before it
// sends a real Ctrl+C. Three signs, tried in order: the root window's
// class, its process's executable name, the focused element's name.
namespace velquist_lib::commands::clipboard {

struct TerminalLikeTargetCheck {
  bool detected = false;
  std::string detail;  // "window-class", "process" or "uia-name"; empty when nothing matched
  std::string class_name;
  std::string executable;  // "none" when unknown
  bool uia_name_present = false;
};

// The root of a window (GetAncestor GA_ROOT, the window itself when null).
platform::Hwnd root_window_of(platform::Hwnd hwnd);

// "none" for a null window, "unknown" when the class cannot be read.
std::string window_class_name(platform::Hwnd hwnd);

// The last part of the process's image path (lower-cased); none for pid 0,
// a process that cannot be opened or a path ending in "\".
std::optional<std::string> process_executable_name(std::uint32_t pid);

// No value when there is no foreground window: nothing is checked then.
std::optional<TerminalLikeTargetCheck> check_terminal_like_target();

}  // namespace velquist_lib::commands::clipboard
