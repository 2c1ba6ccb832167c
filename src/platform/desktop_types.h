#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "src/core/result.h"

// The handles, geometry and error values every desktop port shares, in the
// shape the system gives them (window handles, thread and process ids,
// last-error codes, HRESULTs). The numeric values are the system's own, so a
// code read on the stand-in is the code the real call returns.
namespace platform {

// A window handle. Zero is "no window".
struct Hwnd {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
  auto operator<=>(const Hwnd&) const = default;
};

inline constexpr Hwnd null_hwnd{};

// A device context. Zero is "none".
struct Hdc {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
  auto operator<=>(const Hdc&) const = default;
};

using ThreadId = std::uint32_t;
using ProcessId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using Atom = std::uint16_t;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  auto operator<=>(const Point&) const = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  auto operator<=>(const Size&) const = default;
};

// Left/top inclusive, right/bottom exclusive, as the system's rectangles.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  auto operator<=>(const Rect&) const = default;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

Rect intersect_rects(const Rect& a, const Rect& b);
Rect union_rects(const Rect& a, const Rect& b);  // an empty side is ignored
Rect offset_rect(const Rect& r, std::int32_t dx, std::int32_t dy);

// A last-error code (GetLastError).
struct Win32Error {
  std::uint32_t code = 0;
  auto operator<=>(const Win32Error&) const = default;
};

template <class T>
using Win32Result = core::Result<T, Win32Error>;

using HResult = std::int32_t;

template <class T>
using HResultResult = core::Result<T, HResult>;

namespace error_code {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t insufficient_buffer = 122;
inline constexpr std::uint32_t proc_not_found = 127;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t partial_copy = 299;
inline constexpr std::uint32_t cancelled = 1223;  // ERROR_CANCELLED
inline constexpr std::uint32_t not_found = 1168;
inline constexpr std::uint32_t no_association = 1155;  // ERROR_NO_ASSOCIATION
inline constexpr std::uint32_t invalid_window_handle = 1400;
inline constexpr std::uint32_t invalid_hook_handle = 1404;
inline constexpr std::uint32_t cannot_find_wnd_class = 1407;
inline constexpr std::uint32_t window_of_other_thread = 1408;
inline constexpr std::uint32_t hotkey_already_registered = 1409;
inline constexpr std::uint32_t class_already_exists = 1410;
inline constexpr std::uint32_t class_does_not_exist = 1411;
inline constexpr std::uint32_t class_has_windows = 1412;
inline constexpr std::uint32_t invalid_thread_id = 1444;
inline constexpr std::uint32_t non_mdichild_window = 1445;
inline constexpr std::uint32_t hook_not_installed = 1431;
inline constexpr std::uint32_t invalid_filter_proc = 1427;
inline constexpr std::uint32_t timeout = 1460;
inline constexpr std::uint32_t clipboard_not_open = 1418;
}  // namespace error_code

namespace hresult {
inline constexpr HResult s_ok = 0;
inline constexpr HResult s_false = 1;
inline constexpr HResult e_notimpl = static_cast<HResult>(0x80004001u);
inline constexpr HResult e_nointerface = static_cast<HResult>(0x80004002u);
inline constexpr HResult e_pointer = static_cast<HResult>(0x80004003u);
inline constexpr HResult e_abort = static_cast<HResult>(0x80004004u);
inline constexpr HResult e_fail = static_cast<HResult>(0x80004005u);
inline constexpr HResult e_accessdenied = static_cast<HResult>(0x80070005u);
inline constexpr HResult e_invalidarg = static_cast<HResult>(0x80070057u);
inline constexpr HResult e_outofmemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult dwm_e_compositiondisabled = static_cast<HResult>(0x80263001u);
}  // namespace hresult

// HRESULT_FROM_WIN32: 0 stays 0, other codes go to the Win32 facility.
HResult hresult_from_win32(std::uint32_t code);

// "0x80070578" for -2147023496: eight upper-case hex digits.
std::string hresult_hex(HResult value);

}  // namespace platform
