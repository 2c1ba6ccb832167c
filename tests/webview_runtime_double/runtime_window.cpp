/*
 * Makes a child window that shows a page's frames and turns Windows input into DevTools input
 * events. The window procedure translates mouse, wheel and key messages and hands them to the
 * sink, with positions divided by the zoom. While the window is shown, a timer asks for frames
 * through want_frame; a JPEG handed to show_runtime_window_frame is decoded, kept and drawn at the
 * next paint. All of this meets in one WindowState that hangs on the window and lives as long as
 * it does, so everything here belongs on the window's thread.
 */
#include "tests/webview_runtime_double/runtime_window.h"

#include <windowsx.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "src/image_codec/jpeg_codec.h"
#include "tests/webview_runtime_double/call_record.h"

namespace webview_double {
namespace {

using core::Json;

constexpr wchar_t runtime_window_class[] = L"VelquistWebviewDoubleView";

// DevTools' modifier bits.
constexpr int alt_bit = 1;
constexpr int ctrl_bit = 2;
constexpr int shift_bit = 8;

// UI thread only, as the window it belongs to.
constexpr UINT_PTR frame_timer = 1;
constexpr UINT frame_interval_ms = 500;

// One for each window, made in make_runtime_window and deleted by the window's WM_NCDESTROY. The
// sink is called without a test, so it must be set; want_frame may be empty.
struct WindowState {
  InputSink sink;
  FrameRequest want_frame;
  // Window pixels for each CSS pixel; input positions are divided by it, so it must stay above
  // zero.
  double zoom = 1.0;
  int buttons = 0;  // DevTools' mask: left 1, right 2, middle 4
  // The last press, for the browser's click count.
  std::string last_button;
  LONG last_x = 0;
  LONG last_y = 0;
  DWORD last_time = 0;
  int click_count = 0;
  // The last frame, blue-green-red-alpha, top row first.
  std::vector<std::uint8_t> frame;
  LONG frame_width = 0;
  LONG frame_height = 0;
};

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it, so callers
// have to test it.
WindowState* state_of(HWND window) {
  return reinterpret_cast<WindowState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// GetKeyState sets the high bit for a key that is down, which makes its SHORT negative. It tells
// the state as of the message being handled, so a key let go since then still counts.
int modifiers() {
  int bits = 0;
  if (::GetKeyState(VK_MENU) < 0) bits |= alt_bit;
  if (::GetKeyState(VK_CONTROL) < 0) bits |= ctrl_bit;
  if (::GetKeyState(VK_SHIFT) < 0) bits |= shift_bit;
  return bits;
}

struct NamedKey {
  UINT virtual_key;
  const char* key;
  const char* code;
};
// The plain Shift, Control and Alt codes do not tell left from right, so they are given as the
// left keys.
constexpr NamedKey named_keys[] = {
    {VK_RETURN, "Enter", "Enter"},
    {VK_TAB, "Tab", "Tab"},
    {VK_BACK, "Backspace", "Backspace"},
    {VK_ESCAPE, "Escape", "Escape"},
    {VK_SPACE, " ", "Space"},
    {VK_DELETE, "Delete", "Delete"},
    {VK_LEFT, "ArrowLeft", "ArrowLeft"},
    {VK_RIGHT, "ArrowRight", "ArrowRight"},
    {VK_UP, "ArrowUp", "ArrowUp"},
    {VK_DOWN, "ArrowDown", "ArrowDown"},
    {VK_HOME, "Home", "Home"},
    {VK_END, "End", "End"},
    {VK_PRIOR, "PageUp", "PageUp"},
    {VK_NEXT, "PageDown", "PageDown"},
    {VK_SHIFT, "Shift", "ShiftLeft"},
    {VK_CONTROL, "Control", "ControlLeft"},
    {VK_MENU, "Alt", "AltLeft"},
};

// The key's DOM name and code: named keys from the table, letters and digits
// as the keyboard gives them.
Json key_event(std::string_view type, WPARAM virtual_key) {
  const int bits = modifiers();
  Json event = {{"type", type},
                {"windowsVirtualKeyCode", static_cast<int>(virtual_key)},
                {"nativeVirtualKeyCode", static_cast<int>(virtual_key)},
                {"modifiers", bits}};
  for (const auto& named : named_keys) {
    if (named.virtual_key != virtual_key) continue;
    event["key"] = named.key;
    event["code"] = named.code;
    return event;
  }
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    // Virtual keys for letters equal the capital's ASCII code, and the small letter is 32 higher:
    // 65 gives "A" with Shift and 97, "a", without. The code is "KeyA" both times.
    const char letter = static_cast<char>((bits & shift_bit) ? virtual_key : virtual_key + 32);
    event["key"] = std::string(1, letter);
    event["code"] = std::string("Key") + static_cast<char>(virtual_key);
  } else if (virtual_key >= '0' && virtual_key <= '9') {
    event["key"] = std::string(1, static_cast<char>(virtual_key));
    event["code"] = std::string("Digit") + static_cast<char>(virtual_key);
  }
  // A key outside the table, the letters and the digits goes with its virtual key number alone,
  // without key or code.
  return event;
}

// One UTF-16 unit takes up to three bytes in UTF-8: the euro sign, 0x20AC, gives three. The length
// of 1 passed in means no terminator is counted.
std::string utf8_of(wchar_t unit) {
  char text[8] = {};
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, &unit, 1, text, sizeof(text), nullptr, nullptr);
  return std::string(text, length > 0 ? length : 0);
}

// Control characters are their key-down's work, but Enter's, which sends a form.
bool makes_text(wchar_t unit) {
  // Backspace (0x08), Tab (0x09) and Escape (0x1B) fall below 0x20 and are refused, as is 0x7F; a
  // carriage return passes.
  return (unit >= 0x20 && unit != 0x7f) || unit == L'\r';
}

// The event carries CSS pixels and the call record window pixels: at zoom 1.5, a press at x 300 is
// sent as 200 and recorded as 300. state.buttons must already be up to date when this is called.
void send_mouse(WindowState& state, std::string_view type, std::string_view button, LPARAM lparam,
                int click_count) {
  const LONG x = GET_X_LPARAM(lparam);
  const LONG y = GET_Y_LPARAM(lparam);
  Json event = {{"type", type},
                {"x", x / state.zoom},
                {"y", y / state.zoom},
                {"button", button},
                {"buttons", state.buttons},
                {"clickCount", click_count},
                {"modifiers", modifiers()}};
  // Moves are left out of the record; presses and releases go in.
  if (type != "mouseMoved") {
    record_call(std::string("input ") + std::string(type),
                std::string(button) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  state.sink("Input.dispatchMouseEvent", std::move(event));
}

void press(HWND window, WindowState& state, std::string_view button, int mask, LPARAM lparam) {
  // The page takes the keys once it is clicked, as the runtime's window does.
  ::SetFocus(window);
  ::SetCapture(window);
  const LONG x = GET_X_LPARAM(lparam);
  const LONG y = GET_Y_LPARAM(lparam);
  // The message's own time is used, so a delay in handling does not split a double click. The
  // difference below is unsigned and stays right when the tick count wraps.
  const DWORD now = ::GetMessageTime();
  const bool again = state.last_button == button &&
                     now - state.last_time <= ::GetDoubleClickTime() &&
                     std::abs(x - state.last_x) <= ::GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                     std::abs(y - state.last_y) <= ::GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  // The count goes on past two: a third quick press at the same spot sends 3. Another button, a
  // longer pause or a larger move starts again at 1.
  state.click_count = again ? state.click_count + 1 : 1;
  state.last_button = std::string(button);
  state.last_x = x;
  state.last_y = y;
  state.last_time = now;
  // Set before sending, since a press reports its own button as held; release clears its bit first
  // for the same reason.
  state.buttons |= mask;
  send_mouse(state, "mousePressed", button, lparam, state.click_count);
}

void release(WindowState& state, std::string_view button, int mask, LPARAM lparam) {
  state.buttons &= ~mask;
  // The capture stays until the last button is up, so a drag with two buttons still gets the moves
  // outside the window after one is let go.
  if (state.buttons == 0) ::ReleaseCapture();
  send_mouse(state, "mouseReleased", button, lparam, state.click_count);
}

// A move names just one button; with several held, left goes before right and right before middle.
std::string_view held_button(int buttons) {
  if (buttons & 1) return "left";
  if (buttons & 2) return "right";
  if (buttons & 4) return "middle";
  return "none";
}

// Stretches the last frame over the whole client area, so a frame of another size still fills the
// window; before the first frame it is white. BeginPaint and EndPaint are needed in both cases, or
// Windows would keep sending WM_PAINT.
void paint(HWND window, const WindowState& state) {
  PAINTSTRUCT paint{};
  const HDC context = ::BeginPaint(window, &paint);
  RECT client{};
  ::GetClientRect(window, &client);
  if (state.frame.empty()) {
    ::FillRect(context, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  } else {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = state.frame_width;
    info.bmiHeader.biHeight = -state.frame_height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::StretchDIBits(context, 0, 0, client.right, client.bottom, 0, 0, state.frame_width,
                    state.frame_height, state.frame.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  ::EndPaint(window, &paint);
}

LRESULT CALLBACK runtime_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The state arrives as the last argument of CreateWindowExW and is stored here, early enough for
  // the messages that follow during creation.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  WindowState* state = state_of(window);
  // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE.
  if (state == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    // The last message a window gets, so the state can go here; the pointer is cleared first so
    // that state_of gives null from then on.
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete state;
      return 0;
    case WM_MOUSEMOVE:
      send_mouse(*state, "mouseMoved", held_button(state->buttons), lparam, 0);
      return 0;
    case WM_LBUTTONDOWN:
      press(window, *state, "left", 1, lparam);
      return 0;
    case WM_LBUTTONUP:
      release(*state, "left", 1, lparam);
      return 0;
    case WM_RBUTTONDOWN:
      press(window, *state, "right", 2, lparam);
      return 0;
    case WM_RBUTTONUP:
      release(*state, "right", 2, lparam);
      return 0;
    case WM_MBUTTONDOWN:
      press(window, *state, "middle", 4, lparam);
      return 0;
    case WM_MBUTTONUP:
      release(*state, "middle", 4, lparam);
      return 0;
    case WM_MOUSEWHEEL: {
      // The system gives the wheel's point on the screen.
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ::ScreenToClient(window, &at);
      // Windows counts a turn away from the user as positive, DevTools counts scrolling down as
      // positive, hence the minus: one notch up, 120, is sent as -120.
      state->sink("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                               {"x", at.x / state->zoom},
                                               {"y", at.y / state->zoom},
                                               {"deltaX", 0},
                                               {"deltaY", -GET_WHEEL_DELTA_WPARAM(wparam)},
                                               {"modifiers", modifiers()}});
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // The character the key makes is queued right behind it: both go as one
      // event, as the browser's own window sends them, so that a key the page
      // takes (Enter on an open list) makes no character after it.
      Json event = key_event("rawKeyDown", wparam);
      // Looked at first and removed only if it makes text. Backspace's character stays queued,
      // comes later as WM_CHAR and is dropped there; the key itself goes as rawKeyDown.
      MSG next{};
      if (::PeekMessageW(&next, window, WM_CHAR, WM_CHAR, PM_NOREMOVE) &&
          makes_text(static_cast<wchar_t>(next.wParam))) {
        ::PeekMessageW(&next, window, WM_CHAR, WM_CHAR, PM_REMOVE);
        const std::string text = utf8_of(static_cast<wchar_t>(next.wParam));
        event["type"] = "keyDown";
        event["text"] = text;
        event["unmodifiedText"] = text;
      }
      record_call(std::string("input ") + event["type"].get<std::string>(), std::to_string(wparam));
      state->sink("Input.dispatchKeyEvent", std::move(event));
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      state->sink("Input.dispatchKeyEvent", key_event("keyUp", wparam));
      return 0;
    case WM_CHAR: {
      // A character no key-down took with it.
      const auto unit = static_cast<wchar_t>(wparam);
      if (!makes_text(unit)) return 0;
      const std::string text = utf8_of(unit);
      state->sink(
          "Input.dispatchKeyEvent",
          {{"type", "char"}, {"text", text}, {"unmodifiedText", text}, {"modifiers", modifiers()}});
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased: paint covers the whole client area anyway, and erasing
      // first would flicker.
      return 1;
    case WM_TIMER:
      if (wparam == frame_timer && state->want_frame) state->want_frame();
      return 0;
    case WM_PAINT:
      paint(window, *state);
      return 0;
    case WM_GETDLGCODE:
      // Under a dialog's message loop, Tab, the arrows and Enter would otherwise go to moving the
      // focus and not to the page.
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTTAB | DLGC_WANTARROWS;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// Registers once for the process and remembers the outcome, a failure too. The class has no
// CS_DBLCLKS style, so a second quick click comes as another button-down message, which press
// relies on for its count.
bool register_input_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = runtime_window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = runtime_window_class;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

}  // namespace

// The window starts at zero size, so the caller has to place it. It is shown right away, so
// want_frame runs before this returns and can't count on the handle yet. Null comes back for a
// missing parent, a failed registration or a failed creation.
HWND make_runtime_window(HWND parent, InputSink sink, FrameRequest want_frame) {
  if (parent == nullptr || !register_input_class()) return nullptr;
  auto* state = new WindowState();
  state->sink = std::move(sink);
  state->want_frame = std::move(want_frame);
  const HWND window =
      ::CreateWindowExW(0, runtime_window_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                        0, 0, parent, nullptr, ::GetModuleHandleW(nullptr), state);
  // A window that was never made leaves its few bytes: nothing can tell
  // whether its last message freed them.
  if (window != nullptr) show_runtime_window(window, true);
  return window;
}

// Shows the window without activating it and asks for a frame at once, not half a second later.
// Hiding stops the timer, so a hidden window asks for no more frames; showing it twice only
// restarts the same timer.
void show_runtime_window(HWND window, bool shown) {
  ::ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
  if (shown) {
    ::SetTimer(window, frame_timer, frame_interval_ms, nullptr);
    if (WindowState* state = state_of(window); state != nullptr && state->want_frame) {
      state->want_frame();
    }
  } else {
    ::KillTimer(window, frame_timer);
  }
}

void set_runtime_window_zoom(HWND window, double zoom) {
  // Zero, negative and NaN values are ignored and the former zoom stays, which keeps the divisions
  // of input positions sound.
  if (WindowState* state = state_of(window); state != nullptr && zoom > 0) state->zoom = zoom;
}

void show_runtime_window_frame(HWND window, std::span<const std::uint8_t> jpeg) {
  WindowState* state = state_of(window);
  if (state == nullptr) return;
  // A frame is the page's viewport: a few megabytes at most.
  constexpr std::uint64_t max_frame_bytes = 64ull << 20;
  // The limit is 67108864 bytes, as much as 4096 by 4096 pixels take at four bytes each.
  auto image = velquist_lib::image_codec::decode_jpeg(jpeg, max_frame_bytes);
  // A picture that can't be decoded leaves the last good frame on the window.
  if (!image) return;
  state->frame = std::move(image->pixels);
  // Swaps the first and third byte of each pixel, since a 32-bit BI_RGB bitmap wants blue first:
  // 10, 20, 30, 255 becomes 30, 20, 10, 255. The bound makes sure a whole pixel is left.
  for (std::size_t at = 0; at + 3 < state->frame.size(); at += 4) {
    std::swap(state->frame[at], state->frame[at + 2]);
  }
  state->frame_width = static_cast<LONG>(image->width);
  state->frame_height = static_cast<LONG>(image->height);
  ::InvalidateRect(window, nullptr, FALSE);
}

}  // namespace webview_double
