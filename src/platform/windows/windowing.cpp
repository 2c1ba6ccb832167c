// The windowing port on user32: classes, windows, geometry, foreground,
// properties, affinity, layered windows and painting. Messages and timers are
// in window_messages.cpp.
#include "src/platform/windowing.h"

#include <type_traits>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "src/platform/canvas.h"
#include "src/platform/windows/last_error.h"
#include "src/platform/windows/native_handles.h"
#include "src/platform/windows/wide.h"
#include "src/platform/windows/window_procedures.h"
#include "src/platform/window_region.h"

namespace platform {

using windows::from_hwnd;
using windows::to_hwnd;

namespace {

using windows::last_error;

// For calls whose failure the system does not always explain.
std::unexpected<Win32Error> last_error_or(std::uint32_t fallback) {
  const DWORD code = GetLastError();
  return std::unexpected(Win32Error{code == 0 ? fallback : static_cast<std::uint32_t>(code)});
}

using windows::from_rect;

// COLORREF is 0x00BBGGRR; the port's colour is B, G, R, A in memory order.
COLORREF colorref_of_bgra(std::uint32_t bgra) {
  return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
}

BOOL CALLBACK collect_window(HWND hwnd, LPARAM into) {
  reinterpret_cast<std::vector<Hwnd>*>(into)->push_back(from_hwnd(hwnd));
  return TRUE;
}

// BeginPaint's record lives until EndPaint on the same thread. Plain slots, not
// a map: a thread-local with a destructor can crash a thread of this build as
// it ends. Paints nest only as deep as window procedures call each other.
struct OpenPaint {
  HWND hwnd = nullptr;
  PAINTSTRUCT paint{};
};
constexpr std::size_t open_paint_slots = 8;
thread_local OpenPaint open_paints[open_paint_slots];
static_assert(std::is_trivially_destructible_v<decltype(open_paints)>);

OpenPaint* open_paint_of(HWND hwnd) {
  for (OpenPaint& slot : open_paints) {
    if (slot.hwnd == hwnd) return &slot;
  }
  return nullptr;
}

}  // namespace

struct DeferredPositions {
  HDWP batch = nullptr;
};

ThreadId get_current_thread_id() {
  return GetCurrentThreadId();
}
ProcessId get_current_process_id() {
  return GetCurrentProcessId();
}

// --- Classes and windows.

Win32Result<Atom> register_class(const WindowClass& window_class) {
  if (window_class.name.empty() || !window_class.procedure) {
    return std::unexpected(Win32Error{error_code::invalid_parameter});
  }
  const std::wstring name = windows::to_wide(window_class.name);
  WNDCLASSEXW native{};
  native.cbSize = sizeof(native);
  native.style = window_class.style;
  native.lpfnWndProc = &windows::route_window_message;
  native.hInstance = GetModuleHandleW(nullptr);
  native.hCursor = reinterpret_cast<HCURSOR>(window_class.cursor);
  // Without a colour of its own a window is painted in the face colour, as dialogs are.
  native.hbrBackground =
      window_class.background_bgra == 0
          ? reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1))
          : CreateSolidBrush(colorref_of_bgra(window_class.background_bgra));
  native.lpszClassName = name.c_str();
  const ATOM atom = RegisterClassExW(&native);
  if (atom == 0) {
    auto error = last_error();
    if (window_class.background_bgra != 0) DeleteObject(native.hbrBackground);
    return error;
  }
  windows::remember_class_procedure(name, window_class.procedure);
  return static_cast<Atom>(atom);
}

Win32Result<void> unregister_class(const std::string& class_name) {
  const std::wstring name = windows::to_wide(class_name);
  if (!UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr))) return last_error();
  windows::forget_class_procedure(name);
  return {};
}

Win32Result<Hwnd> create_window_ex(const CreateWindowParams& params) {
  const std::wstring class_name = windows::to_wide(params.class_name);
  const std::wstring title = windows::to_wide(params.title);
  SetLastError(0);
  HWND hwnd =
      CreateWindowExW(params.ex_style, class_name.c_str(), title.c_str(), params.style, params.x,
                      params.y, params.width, params.height, to_hwnd(params.parent),
                      reinterpret_cast<HMENU>(params.menu_or_id), GetModuleHandleW(nullptr),
                      reinterpret_cast<void*>(params.create_param));
  if (hwnd == nullptr) return last_error();
  return from_hwnd(hwnd);
}

Win32Result<void> destroy_window(Hwnd hwnd) {
  if (!DestroyWindow(to_hwnd(hwnd))) return last_error();
  return {};
}

bool is_window(Hwnd hwnd) {
  return IsWindow(to_hwnd(hwnd)) != FALSE;
}
bool is_window_visible(Hwnd hwnd) {
  return IsWindowVisible(to_hwnd(hwnd)) != FALSE;
}
bool is_iconic(Hwnd hwnd) {
  return IsIconic(to_hwnd(hwnd)) != FALSE;
}
bool is_zoomed(Hwnd hwnd) {
  return IsZoomed(to_hwnd(hwnd)) != FALSE;
}
bool is_child(Hwnd parent, Hwnd hwnd) {
  return IsChild(to_hwnd(parent), to_hwnd(hwnd)) != FALSE;
}
bool is_hung_app_window(Hwnd hwnd) {
  return IsHungAppWindow(to_hwnd(hwnd)) != FALSE;
}

ThreadId get_window_thread_process_id(Hwnd hwnd, ProcessId* process_id) {
  DWORD process = 0;
  const DWORD thread = GetWindowThreadProcessId(to_hwnd(hwnd), &process);
  if (process_id != nullptr) *process_id = process;
  return thread;
}

Hwnd get_ancestor(Hwnd hwnd, std::uint32_t flags) {
  return from_hwnd(GetAncestor(to_hwnd(hwnd), flags));
}
Hwnd get_parent(Hwnd hwnd) {
  return from_hwnd(GetParent(to_hwnd(hwnd)));
}
Hwnd get_window(Hwnd hwnd, std::uint32_t command) {
  return from_hwnd(GetWindow(to_hwnd(hwnd), command));
}

Win32Result<std::string> get_class_name(Hwnd hwnd, std::size_t max_utf16_units) {
  if (max_utf16_units == 0) return std::unexpected(Win32Error{error_code::insufficient_buffer});
  std::wstring buffer(max_utf16_units + 1, L'\0');
  const int length =
      GetClassNameW(to_hwnd(hwnd), buffer.data(), static_cast<int>(max_utf16_units + 1));
  if (length <= 0) return last_error_or(error_code::invalid_window_handle);
  return windows::from_wide(std::wstring_view(buffer.data(), static_cast<std::size_t>(length)));
}

Win32Result<std::string> get_window_text(Hwnd hwnd, std::size_t max_utf16_units) {
  std::wstring buffer(max_utf16_units + 1, L'\0');
  SetLastError(0);
  const int length =
      GetWindowTextW(to_hwnd(hwnd), buffer.data(), static_cast<int>(max_utf16_units + 1));
  if (length <= 0) {
    if (GetLastError() != 0) return last_error();
    return std::string{};
  }
  return windows::from_wide(std::wstring_view(buffer.data(), static_cast<std::size_t>(length)));
}

Win32Result<void> set_window_text(Hwnd hwnd, const std::string& text) {
  const std::wstring wide = windows::to_wide(text);
  if (!SetWindowTextW(to_hwnd(hwnd), wide.c_str())) return last_error();
  return {};
}

Win32Result<void> allow_window_message_across_integrity(Hwnd hwnd, std::uint32_t message) {
  if (!ChangeWindowMessageFilterEx(to_hwnd(hwnd), message, MSGFLT_ALLOW, nullptr))
    return last_error();
  return {};
}

std::vector<Hwnd> enum_windows() {
  std::vector<Hwnd> out;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::vector<Hwnd> enum_child_windows(Hwnd parent) {
  std::vector<Hwnd> out;
  EnumChildWindows(to_hwnd(parent), collect_window, reinterpret_cast<LPARAM>(&out));
  return out;
}

Hwnd find_window(const std::string& class_name, const std::string& title) {
  const std::wstring wide_class = windows::to_wide(class_name);
  const std::wstring wide_title = windows::to_wide(title);
  return from_hwnd(FindWindowW(class_name.empty() ? nullptr : wide_class.c_str(),
                               title.empty() ? nullptr : wide_title.c_str()));
}

// --- Long values.

Win32Result<std::intptr_t> get_window_long_ptr(Hwnd hwnd, std::int32_t index) {
  // The procedure is reached through set_window_proc, as on the stand-in.
  if (index == gwl::wndproc) return std::unexpected(Win32Error{error_code::invalid_parameter});
  SetLastError(0);
  const LONG_PTR value = GetWindowLongPtrW(to_hwnd(hwnd), index);
  if (value == 0 && GetLastError() != 0) return last_error();
  return static_cast<std::intptr_t>(value);
}

Win32Result<std::intptr_t> set_window_long_ptr(Hwnd hwnd, std::int32_t index, std::intptr_t value) {
  if (index == gwl::wndproc) return std::unexpected(Win32Error{error_code::invalid_parameter});
  SetLastError(0);
  const LONG_PTR previous = SetWindowLongPtrW(to_hwnd(hwnd), index, value);
  if (previous == 0 && GetLastError() != 0) return last_error();
  return static_cast<std::intptr_t>(previous);
}

// --- Subclassing.

Win32Result<WindowProc> set_window_proc(Hwnd hwnd, WindowProc procedure) {
  // An empty procedure is allowed: it reads the current one, messages then going to DefWindowProc.
  return windows::replace_window_procedure(to_hwnd(hwnd), std::move(procedure));
}

LResult call_window_proc(const WindowProc& previous, Hwnd hwnd, std::uint32_t message,
                         WParam wparam, LParam lparam) {
  if (!previous) return def_window_proc(hwnd, message, wparam, lparam);
  return previous(hwnd, message, wparam, lparam);
}

LResult def_window_proc(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  return DefWindowProcW(to_hwnd(hwnd), message, wparam,
                        windows::native_create_lparam(message, lparam));
}

// --- Geometry.

Win32Result<Rect> get_window_rect(Hwnd hwnd) {
  RECT r{};
  if (!GetWindowRect(to_hwnd(hwnd), &r)) return last_error();
  return from_rect(r);
}

Win32Result<Rect> get_client_rect(Hwnd hwnd) {
  RECT r{};
  if (!GetClientRect(to_hwnd(hwnd), &r)) return last_error();
  return from_rect(r);
}

Win32Result<Point> client_to_screen(Hwnd hwnd, Point point) {
  POINT p{point.x, point.y};
  if (!ClientToScreen(to_hwnd(hwnd), &p)) return last_error_or(error_code::invalid_window_handle);
  return Point{p.x, p.y};
}

Win32Result<Point> screen_to_client(Hwnd hwnd, Point point) {
  POINT p{point.x, point.y};
  if (!ScreenToClient(to_hwnd(hwnd), &p)) return last_error_or(error_code::invalid_window_handle);
  return Point{p.x, p.y};
}

Win32Result<void> set_window_pos(Hwnd hwnd, Hwnd insert_after, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t flags) {
  if (!SetWindowPos(to_hwnd(hwnd), to_hwnd(insert_after), x, y, width, height, flags))
    return last_error();
  return {};
}

Win32Result<void> move_window(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, bool repaint) {
  if (!MoveWindow(to_hwnd(hwnd), x, y, width, height, repaint ? TRUE : FALSE)) return last_error();
  return {};
}

bool show_window(Hwnd hwnd, std::int32_t command) {
  return ShowWindow(to_hwnd(hwnd), command) != FALSE;
}

std::uint32_t get_dpi_for_window(Hwnd hwnd) {
  // user32 of Windows 10 1607 and later; looked up so an older system answers 0 instead of not
  // starting.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi == nullptr) return IsWindow(to_hwnd(hwnd)) ? 96u : 0u;
  return get_dpi(to_hwnd(hwnd));
}

Win32Result<void> set_window_rgn(Hwnd hwnd, std::optional<Region> region, bool redraw) {
  HRGN native = nullptr;
  if (region) {
    native = CreateRectRgn(0, 0, 0, 0);
    if (native == nullptr) return last_error_or(error_code::not_enough_memory);
    for (const Rect& r : region->rects) {
      HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
      if (part == nullptr) {
        DeleteObject(native);
        return last_error_or(error_code::not_enough_memory);
      }
      CombineRgn(native, native, part, RGN_OR);
      DeleteObject(part);
    }
  }
  // The system owns the region once it accepts it.
  if (SetWindowRgn(to_hwnd(hwnd), native, redraw ? TRUE : FALSE) == 0) {
    auto error = last_error_or(error_code::invalid_window_handle);
    if (native != nullptr) DeleteObject(native);
    return error;
  }
  return {};
}

namespace {

// The rectangles of a region the caller keeps; empty when its data cannot be read.
std::optional<Region> region_rects(HRGN native) {
  const DWORD size = GetRegionData(native, 0, nullptr);
  std::vector<std::uint8_t> data(size);
  if (size == 0 || GetRegionData(native, size, reinterpret_cast<RGNDATA*>(data.data())) != size)
    return std::nullopt;
  const auto* header = reinterpret_cast<const RGNDATA*>(data.data());
  const auto* rects = reinterpret_cast<const RECT*>(header->Buffer);
  Region region;
  for (DWORD i = 0; i < header->rdh.nCount; ++i) region.rects.push_back(from_rect(rects[i]));
  return region;
}

}  // namespace

Win32Result<Region> create_round_rect_rgn(Rect bounds, std::int32_t ellipse_width,
                                          std::int32_t ellipse_height) {
  HRGN native = CreateRoundRectRgn(bounds.left, bounds.top, bounds.right, bounds.bottom,
                                   ellipse_width, ellipse_height);
  if (native == nullptr) return last_error_or(error_code::not_enough_memory);
  std::optional<Region> region = region_rects(native);
  DeleteObject(native);
  if (!region) return last_error_or(error_code::not_enough_memory);
  return std::move(*region);
}

std::optional<Region> get_window_rgn(Hwnd hwnd) {
  HRGN native = CreateRectRgn(0, 0, 0, 0);
  if (native == nullptr) return std::nullopt;
  std::optional<Region> out;
  if (GetWindowRgn(to_hwnd(hwnd), native) != ERROR) out = region_rects(native);
  DeleteObject(native);
  return out;
}

Hwnd window_from_point(Point screen_point) {
  return from_hwnd(WindowFromPoint(POINT{screen_point.x, screen_point.y}));
}

Hwnd child_window_from_point(Hwnd parent, Point client_point) {
  return from_hwnd(ChildWindowFromPoint(to_hwnd(parent), POINT{client_point.x, client_point.y}));
}

// --- Deferred positioning.

Win32Result<std::shared_ptr<DeferredPositions>> begin_defer_window_pos(std::int32_t count) {
  HDWP batch = BeginDeferWindowPos(count);
  if (batch == nullptr) return last_error();
  auto out = std::shared_ptr<DeferredPositions>(new DeferredPositions{batch},
                                                [](DeferredPositions* positions) {
                                                  // A batch never ended is given up without
                                                  // applying it.
                                                  delete positions;
                                                });
  return out;
}

Win32Result<void> defer_window_pos(DeferredPositions& batch, Hwnd hwnd, Hwnd insert_after,
                                   std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::uint32_t flags) {
  if (batch.batch == nullptr) return std::unexpected(Win32Error{error_code::invalid_handle});
  HDWP next =
      DeferWindowPos(batch.batch, to_hwnd(hwnd), to_hwnd(insert_after), x, y, width, height, flags);
  // On failure the system has already freed the batch.
  batch.batch = next;
  if (next == nullptr) return last_error();
  return {};
}

Win32Result<void> end_defer_window_pos(DeferredPositions& batch) {
  if (batch.batch == nullptr) return std::unexpected(Win32Error{error_code::invalid_handle});
  HDWP ending = batch.batch;
  batch.batch = nullptr;
  if (!EndDeferWindowPos(ending)) return last_error();
  return {};
}

// --- Foreground, activation and focus.

Hwnd get_foreground_window() {
  return from_hwnd(GetForegroundWindow());
}
bool set_foreground_window(Hwnd hwnd) {
  return SetForegroundWindow(to_hwnd(hwnd)) != FALSE;
}

Win32Result<void> bring_window_to_top(Hwnd hwnd) {
  if (!BringWindowToTop(to_hwnd(hwnd))) return last_error();
  return {};
}

Win32Result<void> attach_thread_input(ThreadId attach, ThreadId to, bool do_attach) {
  if (!AttachThreadInput(attach, to, do_attach ? TRUE : FALSE))
    return last_error_or(error_code::invalid_parameter);
  return {};
}

Win32Result<void> allow_set_foreground_window(ProcessId process_id) {
  if (!AllowSetForegroundWindow(process_id)) return last_error();
  return {};
}

Hwnd get_active_window() {
  return from_hwnd(GetActiveWindow());
}
Hwnd set_active_window(Hwnd hwnd) {
  return from_hwnd(SetActiveWindow(to_hwnd(hwnd)));
}
Hwnd get_focus() {
  return from_hwnd(GetFocus());
}

Win32Result<Hwnd> set_focus(Hwnd hwnd) {
  SetLastError(0);
  HWND previous = SetFocus(to_hwnd(hwnd));
  if (previous == nullptr && GetLastError() != 0) return last_error();
  return from_hwnd(previous);
}

Win32Result<GuiThreadInfo> get_gui_thread_info(ThreadId thread_id) {
  GUITHREADINFO native{};
  native.cbSize = sizeof(native);
  if (!GetGUIThreadInfo(thread_id, &native)) return last_error();
  GuiThreadInfo out;
  out.flags = native.flags;
  out.active = from_hwnd(native.hwndActive);
  out.focus = from_hwnd(native.hwndFocus);
  out.capture = from_hwnd(native.hwndCapture);
  out.menu_owner = from_hwnd(native.hwndMenuOwner);
  out.move_size = from_hwnd(native.hwndMoveSize);
  out.caret = from_hwnd(native.hwndCaret);
  out.caret_rect = from_rect(native.rcCaret);
  return out;
}

Win32Result<void> flash_window(Hwnd hwnd, bool invert) {
  // The answer is the window's previous state, not an error.
  if (!IsWindow(to_hwnd(hwnd)))
    return std::unexpected(Win32Error{error_code::invalid_window_handle});
  FlashWindow(to_hwnd(hwnd), invert ? TRUE : FALSE);
  return {};
}

// --- Properties.

Win32Result<void> set_prop(Hwnd hwnd, const std::string& name, std::uintptr_t value) {
  const std::wstring wide = windows::to_wide(name);
  if (!SetPropW(to_hwnd(hwnd), wide.c_str(), reinterpret_cast<HANDLE>(value))) return last_error();
  return {};
}

std::uintptr_t get_prop(Hwnd hwnd, const std::string& name) {
  const std::wstring wide = windows::to_wide(name);
  return reinterpret_cast<std::uintptr_t>(GetPropW(to_hwnd(hwnd), wide.c_str()));
}

std::uintptr_t remove_prop(Hwnd hwnd, const std::string& name) {
  const std::wstring wide = windows::to_wide(name);
  return reinterpret_cast<std::uintptr_t>(RemovePropW(to_hwnd(hwnd), wide.c_str()));
}

// --- Capture exclusion.

Win32Result<void> set_window_display_affinity(Hwnd hwnd, std::uint32_t affinity) {
  if (!SetWindowDisplayAffinity(to_hwnd(hwnd), affinity)) return last_error();
  return {};
}

Win32Result<std::uint32_t> get_window_display_affinity(Hwnd hwnd) {
  DWORD affinity = 0;
  if (!GetWindowDisplayAffinity(to_hwnd(hwnd), &affinity)) return last_error();
  return static_cast<std::uint32_t>(affinity);
}

// --- Layered windows.

Win32Result<void> update_layered_window(Hwnd hwnd, const LayeredBitmap& bitmap) {
  const std::size_t bytes = static_cast<std::size_t>(bitmap.size.width) * bitmap.size.height * 4;
  if (bitmap.size.width <= 0 || bitmap.size.height <= 0 || bitmap.bgra.size() != bytes) {
    return std::unexpected(Win32Error{error_code::invalid_parameter});
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return last_error_or(error_code::invalid_handle);
  Win32Result<void> result{};
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = bitmap.size.width;
  info.bmiHeader.biHeight = -bitmap.size.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = memory == nullptr
                        ? nullptr
                        : CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) {
    result = last_error_or(error_code::not_enough_memory);
  } else {
    std::memcpy(bits, bitmap.bgra.data(), bytes);
    HGDIOBJ previous = SelectObject(memory, section);
    POINT position{bitmap.position.x, bitmap.position.y};
    SIZE size{bitmap.size.width, bitmap.size.height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, bitmap.constant_alpha, AC_SRC_ALPHA};
    if (!UpdateLayeredWindow(to_hwnd(hwnd), screen, &position, &size, memory, &source, 0, &blend,
                             bitmap.flags)) {
      result = last_error_or(error_code::invalid_parameter);
    }
    SelectObject(memory, previous);
  }
  if (section != nullptr) DeleteObject(section);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return result;
}

Win32Result<void> set_layered_window_attributes(Hwnd hwnd, std::uint32_t color_key_bgr,
                                                std::uint8_t alpha, std::uint32_t flags) {
  if (!SetLayeredWindowAttributes(to_hwnd(hwnd), color_key_bgr, alpha, flags)) return last_error();
  return {};
}

// --- Painting.

Win32Result<void> invalidate_rect(Hwnd hwnd, const std::optional<Rect>& rect, bool erase) {
  RECT r{};
  if (rect) r = RECT{rect->left, rect->top, rect->right, rect->bottom};
  if (!InvalidateRect(to_hwnd(hwnd), rect ? &r : nullptr, erase ? TRUE : FALSE)) {
    return last_error_or(error_code::invalid_window_handle);
  }
  return {};
}

Win32Result<void> update_window(Hwnd hwnd) {
  if (!UpdateWindow(to_hwnd(hwnd))) return last_error_or(error_code::invalid_window_handle);
  return {};
}

Win32Result<Rect> begin_paint(Hwnd hwnd) {
  PAINTSTRUCT paint{};
  const HWND native = to_hwnd(hwnd);
  OpenPaint* slot = open_paint_of(native);
  if (slot == nullptr) slot = open_paint_of(nullptr);
  if (slot == nullptr) return std::unexpected(Win32Error{error_code::not_enough_memory});
  if (BeginPaint(native, &paint) == nullptr)
    return last_error_or(error_code::invalid_window_handle);
  *slot = OpenPaint{native, paint};
  return from_rect(paint.rcPaint);
}

Hdc paint_dc(Hwnd hwnd) {
  const OpenPaint* slot = open_paint_of(to_hwnd(hwnd));
  return slot == nullptr ? Hdc{} : Hdc{reinterpret_cast<std::uintptr_t>(slot->paint.hdc)};
}

void end_paint(Hwnd hwnd) {
  OpenPaint* slot = open_paint_of(to_hwnd(hwnd));
  if (slot == nullptr) return;
  EndPaint(slot->hwnd, &slot->paint);
  *slot = OpenPaint{};
}

}  // namespace platform
