#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/core/poison_mutex.h"
#include "src/platform/desktop_types.h"
#include "src/platform/windowing.h"

namespace shell {
class App;
}  // namespace shell

// The one window procedure every application window is subclassed with, in
// front of the shell's own: close-to-hide, a minimum track size in logical
// pixels, the end-session exit, the main window's session and power
// notifications, the capsule's refusal of click activation, and caption-drag
// while the page is still bootstrapping. It runs on the window's thread and
// finds what it needs in the registry install_window_wndproc fills.
namespace velquist_lib::commands::window {

struct WindowMinimumSize {
  std::uint32_t width = 0;  // logical pixels (96 DPI)
  std::uint32_t height = 0;
  bool operator==(const WindowMinimumSize&) const = default;
};

struct WindowProcEntry {
  std::string label;
  platform::WindowProc previous;
  std::shared_ptr<application_window_runtime::WindowBootstrapInteractionState> interaction;
  std::optional<WindowMinimumSize> min_size;
  // None: WM_CLOSE takes its course; true: a raw hide; false: a hide through the shell.
  std::optional<bool> close_to_hide;
};

// The subclassed windows by handle, the capsule's handle and the once-only
// end-session flag. The entries' lock is never held across a call out.
struct WindowProcRegistry {
  core::PoisonMutex<std::unordered_map<std::uintptr_t, WindowProcEntry>> entries;
  // 0 when there is no capsule; read by the hook threads without a lock.
  std::atomic<std::uintptr_t> capsule_window{0};
  std::atomic<bool> end_session_started{false};
};

// Subclasses the label's window, or refreshes its entry: a given minimum size
// or close policy replaces the earlier one, an absent one keeps it. Any
// thread; a window whose handle cannot be read is logged and left alone.
void install_window_wndproc(shell::App& app, std::string_view label,
                            std::optional<WindowMinimumSize> min_size,
                            std::optional<bool> close_to_hide);

// The procedure for one message of a subclassed window. `previous` is the
// procedure the subclass replaced: a window whose entry is gone (or whose
// registry is unusable) still reaches the shell's procedure through it.
platform::LResult application_window_proc(shell::App& app, const platform::WindowProc& previous,
                                          platform::Hwnd hwnd, std::uint32_t message,
                                          platform::WParam wparam, platform::LParam lparam);

// The capsule window's handle; null when there is none.
platform::Hwnd capsule_window_handle(shell::App& app);

// Messages and values the procedure reads, as the system defines them.
namespace window_proc_values {
inline constexpr std::uint32_t wm_queryendsession = 0x0011;
inline constexpr std::uint32_t wm_endsession = 0x0016;
inline constexpr std::uint32_t wm_getminmaxinfo = 0x0024;
inline constexpr std::uint32_t wm_stylechanging = 0x007C;
inline constexpr std::uint32_t wm_nclbuttondblclk = 0x00A3;
inline constexpr std::uint32_t wm_ncrbuttonup = 0x00A5;
inline constexpr platform::LParam endsession_closeapp = 0x1;
inline constexpr platform::WParam size_maximized = 2;
inline constexpr platform::LResult ht_caption = 2;
inline constexpr platform::LResult ht_left = 10;
inline constexpr platform::LResult ht_bottomright = 17;
}  // namespace window_proc_values

using MinMaxInfo = platform::MinMaxInfo;

// The minimum track size in physical pixels: the logical size times dpi / 96,
// each truncated toward zero and held to the 32-bit signed range.
platform::Point scaled_min_track_size(WindowMinimumSize size, std::uint32_t dpi);

}  // namespace velquist_lib::commands::window
