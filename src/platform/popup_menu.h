#pragma once

#include <cstdint>
#include <string_view>

#include "src/platform/desktop_types.h"

// Popup menus in the system's shape (CreatePopupMenu, AppendMenuW,
// TrackPopupMenuEx, DestroyMenu). Tracking is modal: it runs its own loop on
// the calling thread, which keeps dispatching that thread's messages, until
// an item is chosen or the menu is dismissed (a press outside it, Escape).
// A chosen item is posted to the owner as WM_COMMAND with the item's id in
// WParam, unless TPM_RETURNCMD asks for it as the answer. Windows: user32;
// the stand-in: a menu window of the desktop model, painted, and driven by
// the model's mouse and keys.
namespace platform {

struct Hmenu {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
  auto operator<=>(const Hmenu&) const = default;
};

namespace mf {
inline constexpr std::uint32_t string = 0x00000000;
inline constexpr std::uint32_t grayed = 0x00000001;
inline constexpr std::uint32_t disabled = 0x00000002;
inline constexpr std::uint32_t separator = 0x00000800;
}  // namespace mf

namespace tpm {
inline constexpr std::uint32_t leftalign = 0x0000;
inline constexpr std::uint32_t rightbutton = 0x0002;
inline constexpr std::uint32_t centeralign = 0x0004;
inline constexpr std::uint32_t rightalign = 0x0008;
inline constexpr std::uint32_t topalign = 0x0000;
inline constexpr std::uint32_t vcenteralign = 0x0010;
inline constexpr std::uint32_t bottomalign = 0x0020;
inline constexpr std::uint32_t nonotify = 0x0080;
inline constexpr std::uint32_t returncmd = 0x0100;
}  // namespace tpm

namespace error_code {
inline constexpr std::uint32_t invalid_menu_handle = 1401;
}  // namespace error_code

namespace wm {
inline constexpr std::uint32_t command = 0x0111;
}  // namespace wm

// The class of the system's menu windows.
inline constexpr std::string_view popup_menu_window_class = "#32768";

Win32Result<Hmenu> create_popup_menu();
// One item at the end: text (UTF-8) with an id, or a separator (mf::separator,
// text and id ignored).
Win32Result<void> append_menu(Hmenu menu, std::uint32_t flags, std::uintptr_t id,
                              std::string_view text);
Win32Result<void> destroy_menu(Hmenu menu);

// Shows the menu at (x, y), screen pixels, aligned by flags (tpm::), owned by
// owner, and returns when it closes: with tpm::returncmd the chosen id or 0;
// otherwise nonzero. Blocks the calling thread in the menu's own loop, so
// call it on the owner's thread.
Win32Result<std::uintptr_t> track_popup_menu(Hmenu menu, std::uint32_t flags, std::int32_t x,
                                             std::int32_t y, Hwnd owner);

}  // namespace platform
