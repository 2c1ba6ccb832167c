#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/desktop_types.h"

// The system clipboard in the shape of the Win32 clipboard calls: one open
// session at a time, ordered formats with their bytes, registered formats,
// the owner window, the sequence number and the format listeners.
namespace platform {

namespace clipboard_format {
inline constexpr std::uint32_t text = 1;
inline constexpr std::uint32_t bitmap = 2;
inline constexpr std::uint32_t metafile_picture = 3;
inline constexpr std::uint32_t oem_text = 7;
inline constexpr std::uint32_t dib = 8;
inline constexpr std::uint32_t unicode_text = 13;
inline constexpr std::uint32_t enhanced_metafile = 14;
inline constexpr std::uint32_t hdrop = 15;
inline constexpr std::uint32_t locale = 16;
inline constexpr std::uint32_t dibv5 = 17;
// RegisterClipboardFormatW hands out ids from here to 0xFFFF.
inline constexpr std::uint32_t first_registered = 0xC000;
inline constexpr std::uint32_t last_registered = 0xFFFF;
}  // namespace clipboard_format

// Every call may run on any thread; calls that need the clipboard open fail
// with clipboard_not_open unless the calling thread opened it. Windows:
// user32 and global memory blocks; the stand-in: the desktop model.

// OpenClipboard: fails with access_denied while another task holds it.
Win32Result<void> open_clipboard(Hwnd new_owner);
Win32Result<void> close_clipboard();
// CloseClipboard while the thread impersonates the anonymous token, so the
// clipboard viewers woken by the close cannot use our token; the
// impersonation is always reverted. The stand-in just closes.
Win32Result<void> close_clipboard_as_anonymous();
// EmptyClipboard: the window named at open becomes the owner.
Win32Result<void> empty_clipboard();
// SetClipboardData with the bytes of a global memory block; the clipboard
// keeps its own copy.
Win32Result<void> set_clipboard_data(std::uint32_t format, std::span<const std::uint8_t> bytes);
// GetClipboardData: the bytes, or no value when the format is absent.
Win32Result<std::optional<std::vector<std::uint8_t>>> get_clipboard_data(std::uint32_t format);
// EnumClipboardFormats: the format after `previous` (0 starts), 0 at the end.
Win32Result<std::uint32_t> enum_clipboard_formats(std::uint32_t previous);
Win32Result<std::uint32_t> count_clipboard_formats();
bool is_clipboard_format_available(std::uint32_t format);
// RegisterClipboardFormatW: the same id for the same name, case-insensitive.
Win32Result<std::uint32_t> register_clipboard_format(std::string_view name);
Win32Result<std::string> get_clipboard_format_name(std::uint32_t format);
std::uint32_t get_clipboard_sequence_number();
Hwnd get_clipboard_owner();
Hwnd get_open_clipboard_window();
Win32Result<void> add_clipboard_format_listener(Hwnd listener);
Win32Result<void> remove_clipboard_format_listener(Hwnd listener);

}  // namespace platform
