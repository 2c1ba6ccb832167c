#include "src/platform/clipboard.h"

#include <windows.h>

#include <cstring>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"
#include "src/platform/windows/window_procedures.h"

namespace platform {

namespace {

using windows::from_hwnd;
using windows::last_error;
using windows::to_hwnd;

}  // namespace

Win32Result<void> open_clipboard(Hwnd new_owner) {
  if (!OpenClipboard(to_hwnd(new_owner))) return last_error();
  return {};
}

Win32Result<void> close_clipboard() {
  if (!CloseClipboard()) return last_error();
  return {};
}

Win32Result<void> close_clipboard_as_anonymous() {
  const bool impersonating = ImpersonateAnonymousToken(GetCurrentThread()) != FALSE;
  const bool closed = CloseClipboard() != FALSE;
  auto error = closed ? Win32Error{} : Win32Error{static_cast<std::uint32_t>(GetLastError())};
  if (impersonating) RevertToSelf();
  if (!closed) return std::unexpected(error);
  return {};
}

Win32Result<void> empty_clipboard() {
  if (!EmptyClipboard()) return last_error();
  return {};
}

Win32Result<void> set_clipboard_data(std::uint32_t format, std::span<const std::uint8_t> bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (block == nullptr) return last_error();
  void* at = GlobalLock(block);
  if (at == nullptr) {
    auto error = last_error();
    GlobalFree(block);
    return error;
  }
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  GlobalUnlock(block);
  // The system owns the block once it accepts it; otherwise it is ours to free.
  if (SetClipboardData(format, block) == nullptr) {
    auto error = last_error();
    GlobalFree(block);
    return error;
  }
  return {};
}

Win32Result<std::optional<std::vector<std::uint8_t>>> get_clipboard_data(std::uint32_t format) {
  SetLastError(0);
  HANDLE data = GetClipboardData(format);
  if (data == nullptr) {
    // An absent format answers null; a closed clipboard says so in the last error.
    if (GetLastError() == error_code::clipboard_not_open) return last_error();
    return std::optional<std::vector<std::uint8_t>>{};
  }
  const SIZE_T size = GlobalSize(data);
  const void* at = GlobalLock(data);
  if (at == nullptr) return last_error();
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(at),
                                  static_cast<const std::uint8_t*>(at) + size);
  GlobalUnlock(data);
  return std::optional(std::move(bytes));
}

Win32Result<std::uint32_t> enum_clipboard_formats(std::uint32_t previous) {
  SetLastError(0);
  UINT next = EnumClipboardFormats(previous);
  if (next == 0 && GetLastError() != 0) return last_error();
  return static_cast<std::uint32_t>(next);
}

Win32Result<std::uint32_t> count_clipboard_formats() {
  SetLastError(0);
  int count = CountClipboardFormats();
  if (count == 0 && GetLastError() != 0) return last_error();
  return static_cast<std::uint32_t>(count);
}

bool is_clipboard_format_available(std::uint32_t format) {
  return IsClipboardFormatAvailable(format) != 0;
}

Win32Result<std::uint32_t> register_clipboard_format(std::string_view name) {
  UINT id = RegisterClipboardFormatW(windows::to_wide(name).c_str());
  if (id == 0) return last_error();
  return static_cast<std::uint32_t>(id);
}

Win32Result<std::string> get_clipboard_format_name(std::uint32_t format) {
  wchar_t name[256] = {};
  int length = GetClipboardFormatNameW(format, name, 256);
  if (length == 0) return last_error();
  return windows::from_wide(std::wstring_view(name, static_cast<std::size_t>(length)));
}

std::uint32_t get_clipboard_sequence_number() {
  return static_cast<std::uint32_t>(GetClipboardSequenceNumber());
}

Hwnd get_clipboard_owner() {
  return from_hwnd(GetClipboardOwner());
}

Hwnd get_open_clipboard_window() {
  return from_hwnd(GetOpenClipboardWindow());
}

Win32Result<void> add_clipboard_format_listener(Hwnd listener) {
  if (!AddClipboardFormatListener(to_hwnd(listener))) return last_error();
  return {};
}

Win32Result<void> remove_clipboard_format_listener(Hwnd listener) {
  if (!RemoveClipboardFormatListener(to_hwnd(listener))) return last_error();
  return {};
}

}  // namespace platform
