#pragma once

#include <cstdint>
#include <functional>

#include "src/platform/desktop_types.h"

// Small reads of the desktop the hook procedures share. They take no locks
// and never wait.
namespace velquist_lib::hooks {

// A top-level window by its root handle and process; empty when none was found.
struct WindowIdentity {
  bool present = false;
  platform::Hwnd hwnd{};
  platform::ProcessId process_id = 0;
  // Same process, and the same handle or neither has one.
  bool same_window(const WindowIdentity& other) const;
};

// The GA_ROOT ancestor, or the window itself when it has none.
platform::Hwnd root_window_of(platform::Hwnd hwnd);
WindowIdentity window_identity_of(platform::Hwnd hwnd);
// The foreground window's root and process; empty when there is none.
WindowIdentity foreground_window_process();
// The top-level window under a screen point.
WindowIdentity window_identity_at_point(platform::Point point);
// GetCursorPos; (0, 0) when it fails.
platform::Point cursor_position();

bool is_key_down(std::int32_t virtual_key);
bool is_ctrl_down();
bool is_meta_down();
bool is_shift_down();
bool is_alt_down();

// Where the capsule window's handle comes from (the window runtime records
// it); a null handle when there is no capsule.
using CapsuleWindowSource = std::function<platform::Hwnd()>;
// True when the foreground window's root is the capsule's root.
bool is_capsule_foreground(const CapsuleWindowSource& capsule);

}  // namespace velquist_lib::hooks
