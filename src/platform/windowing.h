#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// Windows, window classes, messages and the message queue of the calling
// thread, in the system's shape (user32). Every window belongs to the thread
// that created it; a message sent to it from another thread waits until that
// thread pumps (get_message/peek_message). Calls fail with the system's
// last-error code. Windows: user32; the stand-in: the desktop model.
namespace platform {

namespace wm {
inline constexpr std::uint32_t null = 0x0000;
inline constexpr std::uint32_t create = 0x0001;
inline constexpr std::uint32_t destroy = 0x0002;
inline constexpr std::uint32_t move = 0x0003;
inline constexpr std::uint32_t size = 0x0005;
inline constexpr std::uint32_t activate = 0x0006;
inline constexpr std::uint32_t setfocus = 0x0007;
inline constexpr std::uint32_t killfocus = 0x0008;
inline constexpr std::uint32_t settext = 0x000C;
inline constexpr std::uint32_t gettext = 0x000D;
inline constexpr std::uint32_t paint = 0x000F;
inline constexpr std::uint32_t close = 0x0010;
inline constexpr std::uint32_t quit = 0x0012;
inline constexpr std::uint32_t erasebkgnd = 0x0014;
inline constexpr std::uint32_t copydata = 0x004A;
inline constexpr std::uint32_t showwindow = 0x0018;
inline constexpr std::uint32_t settingchange = 0x001A;
inline constexpr std::uint32_t activateapp = 0x001C;
inline constexpr std::uint32_t cancelmode = 0x001F;
inline constexpr std::uint32_t mouseactivate = 0x0021;
inline constexpr std::uint32_t getminmaxinfo = 0x0024;
inline constexpr std::uint32_t windowposchanging = 0x0046;
inline constexpr std::uint32_t windowposchanged = 0x0047;
inline constexpr std::uint32_t nccreate = 0x0081;
inline constexpr std::uint32_t ncdestroy = 0x0082;
inline constexpr std::uint32_t nchittest = 0x0084;
inline constexpr std::uint32_t input = 0x00FF;
inline constexpr std::uint32_t keydown = 0x0100;
inline constexpr std::uint32_t keyup = 0x0101;
inline constexpr std::uint32_t char_ = 0x0102;
inline constexpr std::uint32_t syskeydown = 0x0104;
inline constexpr std::uint32_t syskeyup = 0x0105;
inline constexpr std::uint32_t timer = 0x0113;
inline constexpr std::uint32_t mousemove = 0x0200;
inline constexpr std::uint32_t lbuttondown = 0x0201;
inline constexpr std::uint32_t lbuttonup = 0x0202;
inline constexpr std::uint32_t lbuttondblclk = 0x0203;
inline constexpr std::uint32_t rbuttondown = 0x0204;
inline constexpr std::uint32_t rbuttonup = 0x0205;
inline constexpr std::uint32_t rbuttondblclk = 0x0206;
inline constexpr std::uint32_t mbuttondown = 0x0207;
inline constexpr std::uint32_t mbuttonup = 0x0208;
inline constexpr std::uint32_t mbuttondblclk = 0x0209;
inline constexpr std::uint32_t mousewheel = 0x020A;
inline constexpr std::uint32_t xbuttondown = 0x020B;
inline constexpr std::uint32_t xbuttonup = 0x020C;
inline constexpr std::uint32_t xbuttondblclk = 0x020D;
inline constexpr std::uint32_t mousehwheel = 0x020E;
inline constexpr std::uint32_t sizing = 0x0214;
inline constexpr std::uint32_t capturechanged = 0x0215;
inline constexpr std::uint32_t entersizemove = 0x0231;
inline constexpr std::uint32_t exitsizemove = 0x0232;
inline constexpr std::uint32_t powerbroadcast = 0x0218;
inline constexpr std::uint32_t dpichanged = 0x02E0;
inline constexpr std::uint32_t wtssession_change = 0x02B1;
inline constexpr std::uint32_t cut = 0x0300;
inline constexpr std::uint32_t copy = 0x0301;
inline constexpr std::uint32_t paste = 0x0302;
inline constexpr std::uint32_t clipboardupdate = 0x031D;
inline constexpr std::uint32_t user = 0x0400;
inline constexpr std::uint32_t app = 0x8000;
}  // namespace wm

// WM_NCHITTEST answers: the client area and the sizing borders.
namespace ht {
inline constexpr std::int32_t client = 1;
inline constexpr std::int32_t left = 10;
inline constexpr std::int32_t right = 11;
inline constexpr std::int32_t top = 12;
inline constexpr std::int32_t topleft = 13;
inline constexpr std::int32_t topright = 14;
inline constexpr std::int32_t bottom = 15;
inline constexpr std::int32_t bottomleft = 16;
inline constexpr std::int32_t bottomright = 17;
}  // namespace ht

// WM_GETMINMAXINFO's record (MINMAXINFO): five points of two 32-bit values.
struct MinMaxInfo {
  Point reserved{};
  Point max_size{};
  Point max_position{};
  Point min_track_size{};
  Point max_track_size{};
};

// WM_SIZING's wParam: the edge being dragged.
namespace wmsz {
inline constexpr std::uint32_t left = 1;
inline constexpr std::uint32_t right = 2;
inline constexpr std::uint32_t top = 3;
inline constexpr std::uint32_t topleft = 4;
inline constexpr std::uint32_t topright = 5;
inline constexpr std::uint32_t bottom = 6;
inline constexpr std::uint32_t bottomleft = 7;
inline constexpr std::uint32_t bottomright = 8;
}  // namespace wmsz

// Window styles (GWL_STYLE).
namespace ws {
inline constexpr std::uint32_t overlapped = 0x00000000;
inline constexpr std::uint32_t popup = 0x80000000;
inline constexpr std::uint32_t child = 0x40000000;
inline constexpr std::uint32_t minimize = 0x20000000;
inline constexpr std::uint32_t visible = 0x10000000;
inline constexpr std::uint32_t disabled = 0x08000000;
inline constexpr std::uint32_t clipsiblings = 0x04000000;
inline constexpr std::uint32_t clipchildren = 0x02000000;
inline constexpr std::uint32_t maximize = 0x01000000;
inline constexpr std::uint32_t caption = 0x00C00000;
inline constexpr std::uint32_t border = 0x00800000;
inline constexpr std::uint32_t sysmenu = 0x00080000;
inline constexpr std::uint32_t thickframe = 0x00040000;
inline constexpr std::uint32_t minimizebox = 0x00020000;
inline constexpr std::uint32_t maximizebox = 0x00010000;
inline constexpr std::uint32_t overlappedwindow = 0x00CF0000;
}  // namespace ws

// Extended window styles (GWL_EXSTYLE).
namespace ws_ex {
inline constexpr std::uint32_t dlgmodalframe = 0x00000001;
inline constexpr std::uint32_t topmost = 0x00000008;
inline constexpr std::uint32_t transparent = 0x00000020;
inline constexpr std::uint32_t toolwindow = 0x00000080;
inline constexpr std::uint32_t windowedge = 0x00000100;
inline constexpr std::uint32_t appwindow = 0x00040000;
inline constexpr std::uint32_t layered = 0x00080000;
inline constexpr std::uint32_t noredirectionbitmap = 0x00200000;
inline constexpr std::uint32_t composited = 0x02000000;
inline constexpr std::uint32_t noactivate = 0x08000000;
}  // namespace ws_ex

// Class styles.
namespace cs {
inline constexpr std::uint32_t vredraw = 0x0001;
inline constexpr std::uint32_t hredraw = 0x0002;
inline constexpr std::uint32_t dblclks = 0x0008;
inline constexpr std::uint32_t noclose = 0x0200;
}  // namespace cs

// Get/SetWindowLongPtr indexes.
namespace gwl {
inline constexpr std::int32_t wndproc = -4;
inline constexpr std::int32_t hinstance = -6;
inline constexpr std::int32_t hwndparent = -8;
inline constexpr std::int32_t id = -12;
inline constexpr std::int32_t style = -16;
inline constexpr std::int32_t exstyle = -20;
inline constexpr std::int32_t userdata = -21;
}  // namespace gwl

namespace swp {
inline constexpr std::uint32_t nosize = 0x0001;
inline constexpr std::uint32_t nomove = 0x0002;
inline constexpr std::uint32_t nozorder = 0x0004;
inline constexpr std::uint32_t noredraw = 0x0008;
inline constexpr std::uint32_t noactivate = 0x0010;
inline constexpr std::uint32_t framechanged = 0x0020;
inline constexpr std::uint32_t showwindow = 0x0040;
inline constexpr std::uint32_t hidewindow = 0x0080;
inline constexpr std::uint32_t nocopybits = 0x0100;
inline constexpr std::uint32_t noownerzorder = 0x0200;
inline constexpr std::uint32_t nosendchanging = 0x0400;
inline constexpr std::uint32_t asyncwindowpos = 0x4000;
}  // namespace swp

// Special insert-after handles of SetWindowPos.
inline constexpr Hwnd hwnd_top{0};
inline constexpr Hwnd hwnd_bottom{1};
inline constexpr Hwnd hwnd_topmost{static_cast<std::uintptr_t>(-1)};
inline constexpr Hwnd hwnd_notopmost{static_cast<std::uintptr_t>(-2)};
// The parent of message-only windows.
inline constexpr Hwnd hwnd_message{static_cast<std::uintptr_t>(-3)};

namespace sw {
inline constexpr std::int32_t hide = 0;
inline constexpr std::int32_t shownormal = 1;
inline constexpr std::int32_t showminimized = 2;
inline constexpr std::int32_t showmaximized = 3;
inline constexpr std::int32_t shownoactivate = 4;
inline constexpr std::int32_t show = 5;
inline constexpr std::int32_t minimize = 6;
inline constexpr std::int32_t showminnoactive = 7;
inline constexpr std::int32_t showna = 8;
inline constexpr std::int32_t restore = 9;
}  // namespace sw

// GetAncestor.
namespace ga {
inline constexpr std::uint32_t parent = 1;
inline constexpr std::uint32_t root = 2;
inline constexpr std::uint32_t rootowner = 3;
}  // namespace ga

// GetWindow.
namespace gw {
inline constexpr std::uint32_t hwndfirst = 0;
inline constexpr std::uint32_t hwndlast = 1;
inline constexpr std::uint32_t hwndnext = 2;
inline constexpr std::uint32_t hwndprev = 3;
inline constexpr std::uint32_t owner = 4;
inline constexpr std::uint32_t child = 5;
}  // namespace gw

// SetWindowDisplayAffinity.
namespace wda {
inline constexpr std::uint32_t none = 0x00;
inline constexpr std::uint32_t monitor = 0x01;
inline constexpr std::uint32_t excludefromcapture = 0x11;
}  // namespace wda

// SendMessageTimeout flags.
namespace smto {
inline constexpr std::uint32_t normal = 0x0000;
inline constexpr std::uint32_t block = 0x0001;
inline constexpr std::uint32_t abortifhung = 0x0002;
inline constexpr std::uint32_t notimeoutifnothung = 0x0008;
inline constexpr std::uint32_t erroronexit = 0x0020;
}  // namespace smto

// PeekMessage removal flags.
namespace pm {
inline constexpr std::uint32_t noremove = 0x0000;
inline constexpr std::uint32_t remove = 0x0001;
inline constexpr std::uint32_t noyield = 0x0002;
}  // namespace pm

// WM_ACTIVATE's low word.
namespace wa {
inline constexpr std::uint32_t inactive = 0;
inline constexpr std::uint32_t active = 1;
inline constexpr std::uint32_t clickactive = 2;
}  // namespace wa

// WM_MOUSEACTIVATE answers.
namespace ma {
inline constexpr LResult activate = 1;
inline constexpr LResult activateandeat = 2;
inline constexpr LResult noactivate = 3;
inline constexpr LResult noactivateandeat = 4;
}  // namespace ma

// UpdateLayeredWindow / SetLayeredWindowAttributes flags.
namespace ulw {
inline constexpr std::uint32_t colorkey = 0x01;
inline constexpr std::uint32_t alpha = 0x02;
inline constexpr std::uint32_t opaque = 0x04;
}  // namespace ulw
namespace lwa {
inline constexpr std::uint32_t colorkey = 0x01;
inline constexpr std::uint32_t alpha = 0x02;
}  // namespace lwa

// GetGUIThreadInfo flags.
namespace gui {
inline constexpr std::uint32_t caretblinking = 0x01;
inline constexpr std::uint32_t inmovesize = 0x02;
inline constexpr std::uint32_t inmenumode = 0x04;
inline constexpr std::uint32_t systemmenumode = 0x08;
inline constexpr std::uint32_t popupmenumode = 0x10;
}  // namespace gui

// A window procedure. Runs on the window's thread, inside a pump or inside a
// send from that same thread.
using WindowProc = std::function<LResult(Hwnd, std::uint32_t message, WParam, LParam)>;

struct WindowClass {
  std::string name{};         // UTF-8; classes are per process
  WindowProc procedure{};     // required
  std::uint32_t style = 0;    // cs::
  std::uintptr_t cursor = 0;  // a cursor handle from load_cursor; 0: none
  std::uint32_t background_bgra = 0;
};

struct CreateWindowParams {
  std::uint32_t ex_style = 0;
  std::string class_name{};
  std::string title{};
  std::uint32_t style = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  Hwnd parent{};  // the parent of a child window, the owner of a top-level one, or hwnd_message
  std::uintptr_t menu_or_id = 0;
  std::intptr_t create_param = 0;  // CREATESTRUCT's lpCreateParams
};

// What WM_NCCREATE and WM_CREATE receive in their LParam (a pointer to it).
struct CreateStruct {
  std::intptr_t create_param = 0;
  Hwnd parent{};
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::string class_name{};
  std::string title{};
};

// What WM_COPYDATA's LParam points at (COPYDATASTRUCT, same layout): the
// bytes are valid only while the message is being answered.
struct CopyDataStruct {
  std::uintptr_t data_kind = 0;  // dwData
  std::uint32_t byte_count = 0;  // cbData
  const void* bytes = nullptr;   // lpData
};

// A queued message (MSG).
struct Message {
  Hwnd hwnd{};
  std::uint32_t message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  std::uint32_t time_ms = 0;
  Point pt{};
};

struct GuiThreadInfo {
  std::uint32_t flags = 0;  // gui::
  Hwnd active{};
  Hwnd focus{};
  Hwnd capture{};
  Hwnd menu_owner{};
  Hwnd move_size{};
  Hwnd caret{};
  Rect caret_rect{};
};

// A region as the union of rectangles, in window coordinates.
struct Region {
  std::vector<Rect> rects{};
};

// The last bitmap given to update_layered_window: premultiplied BGRA, top-down.
struct LayeredBitmap {
  Point position{};  // screen
  Size size{};
  std::vector<std::uint8_t> bgra{};  // size.width * size.height * 4 bytes
  std::uint8_t constant_alpha = 255;
  std::uint32_t flags = 0;  // ulw::
};

// --- Threads and processes of the caller.
ThreadId get_current_thread_id();
ProcessId get_current_process_id();

// --- Classes and windows.
Win32Result<Atom> register_class(const WindowClass& window_class);
Win32Result<void> unregister_class(const std::string& class_name);
// Sends WM_NCCREATE and WM_CREATE before it returns; WS_VISIBLE shows it.
Win32Result<Hwnd> create_window_ex(const CreateWindowParams& params);
// Owner thread only; sends WM_DESTROY then WM_NCDESTROY, children and owned windows first gone.
Win32Result<void> destroy_window(Hwnd hwnd);
bool is_window(Hwnd hwnd);
bool is_window_visible(Hwnd hwnd);  // itself and every ancestor visible
bool is_iconic(Hwnd hwnd);
bool is_zoomed(Hwnd hwnd);
bool is_child(Hwnd parent, Hwnd hwnd);
bool is_hung_app_window(Hwnd hwnd);
// The window's thread, and its process through process_id when given.
ThreadId get_window_thread_process_id(Hwnd hwnd, ProcessId* process_id);
Hwnd get_ancestor(Hwnd hwnd, std::uint32_t flags);
Hwnd get_parent(Hwnd hwnd);
Hwnd get_window(Hwnd hwnd, std::uint32_t command);
Win32Result<std::string> get_class_name(Hwnd hwnd, std::size_t max_utf16_units);
Win32Result<std::string> get_window_text(Hwnd hwnd, std::size_t max_utf16_units);
Win32Result<void> set_window_text(Hwnd hwnd, const std::string& text);
// Lets processes of lower integrity send the message to a window of this
// process (ChangeWindowMessageFilterEx with MSGFLT_ALLOW, no change record).
Win32Result<void> allow_window_message_across_integrity(Hwnd hwnd, std::uint32_t message);
// Top-level windows in z-order, front first (EnumWindows).
std::vector<Hwnd> enum_windows();
std::vector<Hwnd> enum_child_windows(Hwnd parent);
Hwnd find_window(const std::string& class_name,
                 const std::string& title);  // an empty text matches any

// --- Long values. The previous value; writes of style and ex-style may be
// refused silently by the system (read back to know).
Win32Result<std::intptr_t> get_window_long_ptr(Hwnd hwnd, std::int32_t index);
Win32Result<std::intptr_t> set_window_long_ptr(Hwnd hwnd, std::int32_t index, std::intptr_t value);

// --- Subclassing. set_window_proc answers the procedure it replaced; a
// subclass passes messages on with call_window_proc.
Win32Result<WindowProc> set_window_proc(Hwnd hwnd, WindowProc procedure);
LResult call_window_proc(const WindowProc& previous, Hwnd hwnd, std::uint32_t message,
                         WParam wparam, LParam lparam);
LResult def_window_proc(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam);

// --- Geometry. Window rects are in screen coordinates; client rects start at 0,0.
Win32Result<Rect> get_window_rect(Hwnd hwnd);
Win32Result<Rect> get_client_rect(Hwnd hwnd);
Win32Result<Point> client_to_screen(Hwnd hwnd, Point point);
Win32Result<Point> screen_to_client(Hwnd hwnd, Point point);
// The point a mouse message carries (lParam, signed 16-bit halves): client
// coordinates for a button or move, screen ones for WM_NCHITTEST. The second
// form turns a client point into screen coordinates.
Point mouse_message_point(LParam lparam);
Win32Result<Point> mouse_message_screen_point(Hwnd hwnd, LParam lparam);
Win32Result<void> set_window_pos(Hwnd hwnd, Hwnd insert_after, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t flags);
Win32Result<void> move_window(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, bool repaint);
// The previous visibility, as ShowWindow answers.
bool show_window(Hwnd hwnd, std::int32_t command);
std::uint32_t get_dpi_for_window(Hwnd hwnd);  // 0 for an invalid window

// The area a WM_SETTINGCHANGE names through its lParam (a NUL-ended UTF-16
// text such as "ImmersiveColorSet"), as UTF-8; empty when it names none.
// Only within the message's handling: the text belongs to the sender.
std::string setting_change_area(LParam lparam);
inline constexpr std::string_view immersive_color_set_area = "ImmersiveColorSet";
// Ownership of the region passes to the system on success; an empty optional removes it.
Win32Result<void> set_window_rgn(Hwnd hwnd, std::optional<Region> region, bool redraw);
std::optional<Region> get_window_rgn(Hwnd hwnd);
Hwnd window_from_point(Point screen_point);
Hwnd child_window_from_point(Hwnd parent, Point client_point);

// --- Deferred positioning: applied at once on end, or not at all.
struct DeferredPositions;
Win32Result<std::shared_ptr<DeferredPositions>> begin_defer_window_pos(std::int32_t count);
Win32Result<void> defer_window_pos(DeferredPositions& batch, Hwnd hwnd, Hwnd insert_after,
                                   std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::uint32_t flags);
Win32Result<void> end_defer_window_pos(DeferredPositions& batch);

// --- Foreground, activation and focus.
Hwnd get_foreground_window();
// False when the system refused (the foreground lock); the window then does not come forward.
bool set_foreground_window(Hwnd hwnd);
Win32Result<void> bring_window_to_top(Hwnd hwnd);
Win32Result<void> attach_thread_input(ThreadId attach, ThreadId to, bool do_attach);
Win32Result<void> allow_set_foreground_window(ProcessId process_id);
Hwnd get_active_window();
Hwnd set_active_window(Hwnd hwnd);  // the previous active window of the thread
Hwnd get_focus();
Win32Result<Hwnd> set_focus(Hwnd hwnd);                              // the previous focus
Win32Result<GuiThreadInfo> get_gui_thread_info(ThreadId thread_id);  // 0: the foreground thread
Win32Result<void> flash_window(Hwnd hwnd, bool invert);

// --- Properties.
Win32Result<void> set_prop(Hwnd hwnd, const std::string& name, std::uintptr_t value);
std::uintptr_t get_prop(Hwnd hwnd, const std::string& name);     // 0 when absent
std::uintptr_t remove_prop(Hwnd hwnd, const std::string& name);  // the removed value, 0 when absent

// --- Capture exclusion.
Win32Result<void> set_window_display_affinity(Hwnd hwnd, std::uint32_t affinity);
Win32Result<std::uint32_t> get_window_display_affinity(Hwnd hwnd);

// --- Layered windows.
Win32Result<void> update_layered_window(Hwnd hwnd, const LayeredBitmap& bitmap);
Win32Result<void> set_layered_window_attributes(Hwnd hwnd, std::uint32_t color_key_bgr,
                                                std::uint8_t alpha, std::uint32_t flags);

// --- Painting: invalidation collects a dirty rect that the next pump turns into WM_PAINT.
Win32Result<void> invalidate_rect(Hwnd hwnd, const std::optional<Rect>& rect, bool erase);
Win32Result<void> update_window(Hwnd hwnd);
// The rect to paint (rcPaint); validates the window.
Win32Result<Rect> begin_paint(Hwnd hwnd);
void end_paint(Hwnd hwnd);

// --- Messages.
std::uint32_t register_window_message(const std::string& name);  // 0xC000..0xFFFF; 0 on failure
// Same thread: calls the procedure; another thread: waits until it answered,
// answering messages sent to the caller meanwhile.
LResult send_message(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam);
// Fails with error_code::timeout when the answer did not come in time, or at
// once for a hung thread with smto::abortifhung.
Win32Result<LResult> send_message_timeout(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                          LParam lparam, std::uint32_t flags,
                                          std::uint32_t timeout_ms);
// Queues on the window's thread and returns at once (SendNotifyMessage).
Win32Result<void> send_notify_message(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                      LParam lparam);
Win32Result<void> post_message(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam);
// Fails with error_code::invalid_thread_id for a thread that has ended or never pumped.
Win32Result<void> post_thread_message(ThreadId thread_id, std::uint32_t message, WParam wparam,
                                      LParam lparam);
void post_quit_message(std::int32_t exit_code);
// 1 for a message, 0 for WM_QUIT, -1 on failure. Blocks until one comes.
std::int32_t get_message(Message& message, Hwnd filter, std::uint32_t filter_min,
                         std::uint32_t filter_max);
bool peek_message(Message& message, Hwnd filter, std::uint32_t filter_min, std::uint32_t filter_max,
                  std::uint32_t remove_flags);
// Waits until the caller's queue holds something or timeout_ms passes; false on time-out.
bool wait_message(std::uint32_t timeout_ms);
bool translate_message(const Message& message);
LResult dispatch_message(const Message& message);

// --- Timers: WM_TIMER on the window's queue every period.
Win32Result<std::uintptr_t> set_timer(Hwnd hwnd, std::uintptr_t id, std::uint32_t period_ms);
Win32Result<void> kill_timer(Hwnd hwnd, std::uintptr_t id);

}  // namespace platform
