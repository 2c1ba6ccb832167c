// The input port on the model: the hook chain, key state, cursor and capture.
#include "src/platform/input.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "src/platform/standin/desktop/hot_key_model.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/standin/keyboard_layout.h"
#include "src/platform/standin/sizing_loop.h"
#include "src/platform/standin/system_cursors.h"
#include "src/platform/windowing.h"

namespace platform {

using standin::caller_process;
using standin::current_thread_of;
using standin::DesktopState;
using standin::fault_of;
using standin::FaultMode;
using standin::HookRecord;
using standin::model;
using standin::system_cursor_base;
using standin::ThreadRecord;
using standin::win32_fail;
using standin::WindowRecord;
using standin::WinEventHookRecord;

// Reads the calling thread's own key table, where get_async_key_state reads the state of the whole
// desktop.
std::int16_t get_key_state(std::int32_t virtual_key) {
  DesktopState& state = model();
  // Asked before the lock is taken, since a thread's first call attaches it and that needs the
  // same lock.
  const ThreadId caller = current_thread_of(state);
  std::lock_guard lock(state.mutex);
  const ThreadRecord* thread = state.find_thread_locked(caller);
  if (thread == nullptr || virtual_key < 0 || virtual_key > 255) return 0;
  auto bits = [&](std::size_t key) { return thread->key_state[key]; };
  std::uint8_t value = bits(static_cast<std::size_t>(virtual_key));
  // The generic modifier keys are down while either side is.
  if (virtual_key == vk::shift) value |= bits(vk::lshift) | bits(vk::rshift);
  if (virtual_key == vk::control) value |= bits(vk::lcontrol) | bits(vk::rcontrol);
  if (virtual_key == vk::menu) value |= bits(vk::lmenu) | bits(vk::rmenu);
  // The down bit moves to the sign bit and the lowest bit is kept, so a stored 0x81 comes back as
  // 0x8001, a negative value.
  return static_cast<std::int16_t>(((value & 0x80) != 0 ? 0x8000 : 0) | (value & 0x01));
}

}  // namespace platform

namespace platform {

namespace {

constexpr std::int32_t default_double_click_size_px = 4;
constexpr std::int32_t default_drag_size_px = 4;
// Absolute mouse coordinates run from 0 to this value across the area, whatever its size in
// pixels.
constexpr std::int32_t absolute_range = 65535;

// Packs y into the high word and x into the low word. Negative values keep their 16-bit form: (-5,
// 10) becomes 0x000AFFFB.
LParam point_lparam(Point p) {
  return static_cast<LParam>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(p.x & 0xFFFF));
}

// Asks each low-level hook in turn; true when one swallowed the event.
template <class Call>
bool hooks_swallow(DesktopState& state, std::int32_t kind, const Call& call) {
  // The hooks run from a copy without the lock, because a hook procedure may itself call functions
  // here that take it.
  std::vector<HookRecord> hooks;
  std::uint32_t timeout_ms = 0;
  {
    std::lock_guard lock(state.mutex);
    for (const auto& hook : state.hooks) {
      if (hook.kind == kind) hooks.push_back(hook);
    }
    timeout_ms = state.policy.low_level_hooks_timeout_ms;
  }
  for (const auto& hook : hooks) {
    // The procedure runs on the thread that installed it, and the input waits for the answer up to
    // the timeout.
    auto answer = state.call_on_thread(
        hook.installer, [&hook, &call] { return call(hook); }, timeout_ms, false);
    // A hook that did not answer in time is passed over, as the system does.
    if (answer && *answer != 0) return true;
  }
  return false;
}

// Records a key change and carries it over to the generic modifier. The caller holds state.mutex.
void set_async_key_locked(DesktopState& state, std::uint32_t key, bool down) {
  auto apply = [&](std::size_t k) {
    if (down) {
      // Set only when the key goes from up to down, so auto-repeat does not report a new press.
      if (state.async_down[k] == 0) state.async_pressed[k] = 1;
      state.async_down[k] = 1;
    } else {
      state.async_down[k] = 0;
    }
  };
  apply(key & 0xFF);
  if (key == vk::lshift || key == vk::rshift) apply(vk::shift);
  if (key == vk::lcontrol || key == vk::rcontrol) apply(vk::control);
  if (key == vk::lmenu || key == vk::rmenu) apply(vk::menu);
  // Releasing left shift while right shift is held first clears vk::shift, and the line for shift
  // below sets it again.
  if (!down) {
    // A generic modifier stays down while its other side is.
    state.async_down[vk::shift] = state.async_down[vk::lshift] | state.async_down[vk::rshift];
    state.async_down[vk::control] = state.async_down[vk::lcontrol] | state.async_down[vk::rcontrol];
    state.async_down[vk::menu] = state.async_down[vk::lmenu] | state.async_down[vk::rmenu];
  }
}

// The side-specific key the low-level hooks see for a generic modifier.
std::uint32_t sided_key(std::uint32_t key) {
  // A generic modifier without a side counts as the left one.
  if (key == vk::shift) return vk::lshift;
  if (key == vk::control) return vk::lcontrol;
  if (key == vk::menu) return vk::lmenu;
  return key;
}

// KEYEVENTF_SCANCODE: the system takes the key from the set-1 scan code and
// ignores the virtual key, as the keyboard layout (US) maps it.
std::uint32_t key_of_scan_code(std::uint16_t scan, bool extended) {
  // The extended flag tells apart keys that share a code: 0x1D is left control without it and
  // right control with it.
  switch (scan) {
    case 0x1D:
      return extended ? vk::rcontrol : vk::lcontrol;
    case 0x2A:
      return vk::lshift;
    case 0x36:
      return vk::rshift;
    case 0x38:
      return extended ? vk::rmenu : vk::lmenu;
    case 0x52:
      // Without the extended flag this code is the 0 of the number pad.
      return extended ? vk::insert : 0x60;
    case 0x5B:
      return extended ? vk::lwin : 0;
    case 0x5C:
      return extended ? vk::rwin : 0;
    default:
      break;
  }
  static constexpr std::string_view top = "QWERTYUIOP";
  static constexpr std::string_view middle = "ASDFGHJKL";
  static constexpr std::string_view bottom = "ZXCVBNM";
  // Each letter row has consecutive scan codes, and a letter's key code is its capital: 0x13 is
  // index 3, which gives R.
  if (scan >= 0x10 && scan < 0x10 + top.size()) return static_cast<std::uint32_t>(top[scan - 0x10]);
  if (scan >= 0x1E && scan < 0x1E + middle.size())
    return static_cast<std::uint32_t>(middle[scan - 0x1E]);
  if (scan >= 0x2C && scan < 0x2C + bottom.size())
    return static_cast<std::uint32_t>(bottom[scan - 0x2C]);
  // A scan code outside the table gives key 0.
  return 0;
}

// Undoes sided_key for the queue: hooks see the side of a modifier, window messages carry the
// generic key.
std::uint32_t generic_key(std::uint32_t key) {
  if (key == vk::lshift || key == vk::rshift) return vk::shift;
  if (key == vk::lcontrol || key == vk::rcontrol) return vk::control;
  if (key == vk::lmenu || key == vk::rmenu) return vk::menu;
  return key;
}

// Counts an input event from its first hook until it is in its thread's
// queue (or swallowed).
class DeliveryInFlight {
 public:
  // Takes the lock itself, as the destructor does, so it has to be created and destroyed with
  // state.mutex free.
  explicit DeliveryInFlight(DesktopState& state) : state_(state) {
    std::lock_guard lock(state_.mutex);
    ++state_.inputs_in_delivery;
  }
  ~DeliveryInFlight() {
    {
      std::lock_guard lock(state_.mutex);
      --state_.inputs_in_delivery;
    }
    // Wakes Desktop::wait_input_delivered, which waits for the count to reach 0.
    state_.changed.notify_all();
  }
  DeliveryInFlight(const DeliveryInFlight&) = delete;
  DeliveryInFlight& operator=(const DeliveryInFlight&) = delete;

 private:
  DesktopState& state_;
};

// Takes one key event through the hooks, the desktop's key state, the hot keys and the foreground
// window, in that order. Each stage can end the journey, and what the earlier stages did then
// stands.
void deliver_key(DesktopState& state, KbdLlHookStruct event) {
  const DeliveryInFlight in_flight(state);
  const bool up = (event.flags & llkhf::up) != 0;
  bool alt_down = false;
  {
    std::lock_guard lock(state.mutex);
    // The key state is updated only after the hooks. A press of Alt therefore has to count itself,
    // while its release still finds Alt down; both become system key messages.
    alt_down = state.async_down[vk::menu] != 0 ||
               (!up && (event.vk_code == vk::lmenu || event.vk_code == vk::rmenu));
  }
  if (alt_down) event.flags |= llkhf::altdown;
  // f1 + 9 is F10, which makes system key messages even without Alt.
  const auto message = static_cast<WParam>(alt_down || event.vk_code == vk::f1 + 9
                                               ? (up ? wm::syskeyup : wm::syskeydown)
                                               : (up ? wm::keyup : wm::keydown));
  if (hooks_swallow(state, wh::keyboard_ll, [&](const HookRecord& hook) {
        return hook.keyboard ? hook.keyboard(hc_action, message, event) : LResult{0};
      })) {
    // A swallowed event leaves the key state untouched.
    return;
  }
  Hwnd target;
  ThreadId thread = 0;
  bool was_down = false;
  {
    std::lock_guard lock(state.mutex);
    // Read before the update below, as it tells a first press from an auto-repeat.
    was_down = state.async_down[event.vk_code & 0xFF] != 0;
    set_async_key_locked(state, event.vk_code, !up);
  }
  // A registered hot key takes the press, with or without a foreground
  // window; its release goes on as usual.
  if (!up && take_hot_key_press(state, event.vk_code, was_down)) return;
  {
    std::lock_guard lock(state.mutex);
    state.settle_foreground_locked();
    WindowRecord* foreground = state.find_window_locked(state.foreground);
    // With no foreground window the event goes nowhere, but the key state has already changed.
    if (foreground == nullptr) return;
    state.last_input_process = foreground->process_id;
    thread = foreground->thread_id;
    const ThreadRecord* record = state.find_thread_locked(thread);
    // Keys go to the focus window of the foreground thread, or to the foreground window itself
    // when nothing has the focus.
    target = record != nullptr && record->focus ? record->focus : state.foreground;
  }
  const auto scan = static_cast<std::uint32_t>(event.scan_code & 0xFF);
  // Builds lParam: repeat count 1, the scan code from bit 16, then extended (24), Alt (29),
  // previously down (30) and release (31). For the A key, scan code 0x1E, a first press gives
  // 0x001E0001 and its release 0xC01E0001.
  std::uint32_t bits = 1 | (scan << 16);
  if ((event.flags & llkhf::extended) != 0) bits |= 1u << 24;
  if ((event.flags & llkhf::altdown) != 0) bits |= 1u << 29;
  if (up || was_down) bits |= 1u << 30;
  if (up) bits |= 1u << 31;
  // A VK_PACKET carries its character in wParam's high word to TranslateMessage.
  WParam key = generic_key(event.vk_code);
  if (event.vk_code == vk::packet)
    key |= static_cast<WParam>(event.scan_code & 0xFFFF) << standin::packet_unit_shift;
  Message queued{
      target, static_cast<std::uint32_t>(message), key, static_cast<LParam>(bits), event.time, {}};
  (void)post_to_thread_in(state, thread, queued);
  Point cursor;
  {
    std::lock_guard lock(state.mutex);
    cursor = state.cursor;
  }
  // Observers are told with the lock released, after the message was posted.
  state.tell_input_observers({target, queued.message, queued.wparam, queued.lparam, cursor});
}

// Maps absolute coordinates to pixels of the whole virtual screen or of the primary monitor. On a
// monitor 1920 pixels wide that starts at 0, dx 32768 gives 32768 * 1920 / 65536 = 960, and the
// largest dx, 65535, gives 1919, still inside.
Point absolute_point_locked(DesktopState& state, const MouseInput& input) {
  Rect area;
  if ((input.flags & mouseeventf::virtualdesk) != 0) {
    for (const auto& monitor : state.monitors) area = union_rects(area, monitor.rect);
  } else {
    for (const auto& monitor : state.monitors) {
      if (monitor.primary) area = monitor.rect;
    }
    // With no monitor marked as primary, the first one stands in.
    if (area.empty() && !state.monitors.empty()) area = state.monitors.front().rect;
  }
  // The product can exceed 32 bits on very wide areas, so it is computed in 64 bits before
  // dividing.
  return Point{area.left + static_cast<std::int32_t>(static_cast<std::int64_t>(input.dx) *
                                                     area.width() / (absolute_range + 1)),
               area.top + static_cast<std::int32_t>(static_cast<std::int64_t>(input.dy) *
                                                    area.height() / (absolute_range + 1))};
}

// Hit-test parts and the non-client mouse messages (WM_NCMOUSEMOVE and the
// button ones), which sit 0x160 below their client twins.
constexpr std::uint32_t ht_caption = 2;
constexpr std::uint32_t ht_border = 18;

// Turns a client message into its non-client twin: WM_LBUTTONDOWN, 0x0201, becomes 0x00A1. Wheel
// and extra-button messages lie outside the range and give 0, which means there is no twin here.
std::uint32_t non_client_message(std::uint32_t client_message) {
  if (client_message >= wm::mousemove && client_message <= wm::mbuttondblclk)
    return client_message - 0x160;
  return 0;
}

// One row per button transition: the input flag that asks for it, the messages it makes and the
// key whose state it changes.
struct ButtonMessage {
  std::uint32_t flag;
  std::uint32_t message;
  // 0 for releases, which have no double-click form.
  std::uint32_t double_message;
  std::uint16_t key;
  bool down;
  std::uint16_t raw_flag;
};

constexpr ButtonMessage button_messages[] = {
    {mouseeventf::leftdown, wm::lbuttondown, wm::lbuttondblclk, vk::lbutton, true,
     ri_mouse::left_button_down},
    {mouseeventf::leftup, wm::lbuttonup, 0, vk::lbutton, false, ri_mouse::left_button_up},
    {mouseeventf::rightdown, wm::rbuttondown, wm::rbuttondblclk, vk::rbutton, true,
     ri_mouse::right_button_down},
    {mouseeventf::rightup, wm::rbuttonup, 0, vk::rbutton, false, ri_mouse::right_button_up},
    {mouseeventf::middledown, wm::mbuttondown, wm::mbuttondblclk, vk::mbutton, true,
     ri_mouse::middle_button_down},
    {mouseeventf::middleup, wm::mbuttonup, 0, vk::mbutton, false, ri_mouse::middle_button_up},
};

// The extra buttons share one flag each way; the mouse data says which.
constexpr ButtonMessage x_button_messages[] = {
    {mouseeventf::xdown, wm::xbuttondown, wm::xbuttondblclk, vk::xbutton1, true, 0x0040},
    {mouseeventf::xdown, wm::xbuttondown, wm::xbuttondblclk, vk::xbutton2, true, 0x0100},
    {mouseeventf::xup, wm::xbuttonup, 0, vk::xbutton1, false, 0x0080},
    {mouseeventf::xup, wm::xbuttonup, 0, vk::xbutton2, false, 0x0200},
};
constexpr std::uint32_t xbutton2_data = 2;

// Declared early because deliver_mouse needs the double-click size.
std::int32_t metric_locked(DesktopState& state, std::int32_t index);

// WM_MOUSEACTIVATE to the clicked window (waiting for its thread, unless that
// thread hangs): activates the top-level window unless the answer says not
// to; true when the answer eats the click.
bool ask_mouse_activation(DesktopState& state, Hwnd target, Hwnd root,
                          std::uint32_t button_message) {
  constexpr std::uint32_t client_area_hit = 1;
  constexpr std::uint32_t answer_wait_ms = 1000;
  // The low word holds the part hit and the high word the mouse message, so a left press gives
  // 0x02010001.
  const LParam where = static_cast<LParam>(client_area_hit | (button_message << 16));
  auto answer = send_message_timeout(target, wm::mouseactivate, static_cast<WParam>(root.value),
                                     where, smto::abortifhung, answer_wait_ms);
  // A window that does not answer in time is treated as if it had agreed to be activated.
  const LResult decided = answer ? *answer : ma::activate;
  if (decided != ma::noactivate && decided != ma::noactivateandeat)
    (void)activate_window_in(state, root, true, true);
  // Eating the click and refusing activation are independent: activateandeat activates the window
  // and still drops the click.
  return decided == ma::activateandeat || decided == ma::noactivateandeat;
}

// Splits one input into its messages and takes each through the hooks, the desktop state, raw
// input, the sizing loop, hit testing and activation before it is queued. Some of these steps call
// into windows or take state.mutex, so the lock is taken in short stretches and never held for the
// whole function.
void deliver_mouse(DesktopState& state, const MouseInput& input, bool injected) {
  const DeliveryInFlight in_flight(state);
  MsLlHookStruct event;
  {
    std::lock_guard lock(state.mutex);
    if ((input.flags & mouseeventf::move) != 0) {
      event.pt = (input.flags & mouseeventf::absolute) != 0
                     ? absolute_point_locked(state, input)
                     : Point{state.cursor.x + input.dx, state.cursor.y + input.dy};
    } else {
      // Without a move the event happens where the pointer already is.
      event.pt = state.cursor;
    }
    // A time of 0 asks for the desktop's own clock.
    event.time = input.time != 0 ? input.time : state.tick_locked();
  }
  // Wheel and extra-button data sit in the high word for the hooks: a wheel delta of 120 becomes
  // 0x00780000.
  event.mouse_data = (input.flags & (mouseeventf::wheel | mouseeventf::hwheel | mouseeventf::xdown |
                                     mouseeventf::xup)) != 0
                         ? input.mouse_data << 16
                         : 0;
  event.flags = injected ? llmhf::injected : 0;
  event.extra_info = input.extra_info;
  // One hook call per message the event makes, as the system splits them.
  std::vector<std::pair<WParam, const ButtonMessage*>> parts;
  // The move comes first, so a combined move and press reaches the window in that order.
  if ((input.flags & mouseeventf::move) != 0) parts.emplace_back(wm::mousemove, nullptr);
  for (const auto& button : button_messages) {
    if ((input.flags & button.flag) != 0) parts.emplace_back(button.message, &button);
  }
  // Picks the row in x_button_messages: presses are rows 0 and 1, releases rows 2 and 3. The order
  // of that table matters.
  const std::size_t which_x = input.mouse_data == xbutton2_data ? 1 : 0;
  if ((input.flags & mouseeventf::xdown) != 0)
    parts.emplace_back(wm::xbuttondown, &x_button_messages[which_x]);
  if ((input.flags & mouseeventf::xup) != 0)
    parts.emplace_back(wm::xbuttonup, &x_button_messages[2 + which_x]);
  if ((input.flags & mouseeventf::wheel) != 0) parts.emplace_back(wm::mousewheel, nullptr);
  if ((input.flags & mouseeventf::hwheel) != 0) parts.emplace_back(wm::mousehwheel, nullptr);
  for (const auto& [message, button] : parts) {
    if (hooks_swallow(state, wh::mouse_ll, [&, message = message](const HookRecord& hook) {
          return hook.mouse ? hook.mouse(hc_action, message, event) : LResult{0};
        })) {
      // Only this part is dropped; the other parts of the same input still go on.
      continue;
    }
    Hwnd target;
    Hwnd activate;
    std::uint32_t activation_click = 0;
    std::uint32_t delivered = static_cast<std::uint32_t>(message);
    Point client;
    ThreadId thread = 0;
    std::uint32_t nc_hit = 0;
    bool top_level_hit = false;  // a sizable top-level window under the pointer, no capture
    std::vector<std::pair<ThreadId, Message>> raw_posts;
    {
      std::lock_guard lock(state.mutex);
      // Moved only after the hooks have let the event pass, so a swallowed move leaves the pointer
      // where it was.
      state.cursor = event.pt;
      if (button != nullptr) set_async_key_locked(state, button->key, button->down);
      // Raw input goes to every registered mouse target, whatever window has the foreground or the
      // capture.
      for (const auto& device : state.raw_input_devices) {
        if (device.usage_page != hid_usage_page_generic || device.usage != hid_usage_generic_mouse)
          continue;
        WindowRecord* sink = state.find_window_locked(device.target);
        // The target may be null or already destroyed.
        if (sink == nullptr) continue;
        RawMouse raw;
        raw.button_flags = button != nullptr ? button->raw_flag : 0;
        if (message == wm::mousewheel) {
          // The wheel has no button row, so its flag and delta are filled in here.
          raw.button_flags = ri_mouse::wheel;
          raw.button_data = static_cast<std::uint16_t>(input.mouse_data);
        }
        raw.last_x = input.dx;
        raw.last_y = input.dy;
        raw.extra_info = input.extra_info;
        // The message carries only this number; get_raw_input_data uses it to find the record.
        const std::uintptr_t handle = state.next_raw_input++;
        state.raw_inputs[handle] = raw;
        // Collected here and posted below, after the lock is released.
        raw_posts.emplace_back(sink->thread_id,
                               Message{device.target, wm::input, 0, static_cast<LParam>(handle),
                                       event.time, event.pt});
      }
    }
    for (auto& [raw_thread, raw_message] : raw_posts)
      (void)post_to_thread_in(state, raw_thread, raw_message);
    // The sizing loop takes the pointer until the button is let go.
    if (standin::sizing_active(state)) {
      // Both sizing calls run without the lock. While sizing is active every part ends at the
      // continue below, so no ordinary mouse message reaches a window.
      if (message == wm::mousemove) standin::continue_sizing(state, event.pt);
      if (message == wm::lbuttonup) standin::end_sizing(state);
      continue;
    }
    {
      std::lock_guard lock(state.mutex);
      // The wheel follows the keyboard focus and not the pointer, and its message carries the
      // screen point.
      if (message == wm::mousewheel || message == wm::mousehwheel) {
        WindowRecord* foreground = state.find_window_locked(state.foreground);
        if (foreground == nullptr) continue;
        const ThreadRecord* record = state.find_thread_locked(foreground->thread_id);
        target = record != nullptr && record->focus ? record->focus : state.foreground;
        thread = foreground->thread_id;
        client = event.pt;
      } else {
        // A window with the capture gets the mouse wherever the pointer is, so hit testing is
        // skipped.
        target = state.capture;
        if (!target) {
          // Hit testing needs the lock released; the model is small, so walk here.
          for (Hwnd hwnd : state.z_order) {
            WindowRecord* window = state.find_window_locked(hwnd);
            if (window == nullptr || !state.visible_locked(*window) ||
                (window->style & ws::minimize) != 0)
              continue;
            // A window that is both layered and transparent lets the mouse through to whatever
            // lies behind it; one style alone does not.
            if ((window->ex_style & (ws_ex::layered | ws_ex::transparent)) ==
                (ws_ex::layered | ws_ex::transparent))
              continue;
            const Rect rect = state.screen_rect_locked(*window);
            if (!rect.contains(event.pt)) continue;
            // A window region bounds where the window takes the mouse.
            if (window->region &&
                std::none_of(
                    window->region->rects.begin(), window->region->rects.end(),
                    [&](const Rect& part) {
                      // Region rectangles are relative to the window's top left corner, hence the
                      // shift.
                      return part.contains(Point{event.pt.x - rect.left, event.pt.y - rect.top});
                    }))
              continue;
            target = hwnd;
            // Only a window with a sizing frame is asked where a press is.
            top_level_hit = (window->style & ws::thickframe) != 0;
            // Goes down one level per round, to the first visible child under the point, until no
            // child contains it. The deepest window found becomes the target.
            bool descended = true;
            while (descended) {
              descended = false;
              WindowRecord* at = state.find_window_locked(target);
              for (Hwnd child : at->children) {
                WindowRecord* record = state.find_window_locked(child);
                if (record != nullptr && (record->style & ws::visible) != 0 &&
                    state.screen_rect_locked(*record).contains(event.pt)) {
                  target = child;
                  // A child covers the frame, so this press is not tested for sizing.
                  top_level_hit = false;
                  descended = true;
                  break;
                }
              }
            }
            // The first window in z-order that takes the point wins; windows behind it are not
            // looked at.
            break;
          }
        }
        WindowRecord* window = state.find_window_locked(target);
        // Nothing lies under the pointer, or the capture window is gone. The pointer and button
        // state have already been updated.
        if (window == nullptr) continue;
        thread = window->thread_id;
        const Rect area = state.client_screen_rect_locked(*window);
        // With the capture held, the pointer may be outside the client area, and these values can
        // be negative.
        client = Point{event.pt.x - area.left, event.pt.y - area.top};
        // On a window's frame or title bar (and with no capture) the window
        // gets the non-client messages, at the screen point with the part hit.
        std::optional<std::uint32_t> frame_part;
        if (!state.capture && !area.contains(event.pt) && non_client_message(message) != 0) {
          // Above the client area and between its left and right edges is the title bar;
          // everywhere else on the frame is border.
          frame_part = event.pt.y < area.top && event.pt.x >= area.left && event.pt.x < area.right
                           ? ht_caption
                           : ht_border;
          delivered = non_client_message(message);
          // Non-client messages carry the screen point.
          client = event.pt;
          nc_hit = *frame_part;
        }
        if (button != nullptr && button->down) {
          // The press may lie half the double-click size away in each direction: with the default
          // of 4, at most 2 pixels.
          const std::int32_t half_w = metric_locked(state, sm::cxdoubleclk) / 2;
          const std::int32_t half_h = metric_locked(state, sm::cydoubleclk) / 2;
          // A second click has to repeat the same button on the same window, soon enough and close
          // enough to the first.
          const bool again =
              state.last_click_message == message && state.last_click_hwnd == target &&
              event.time - state.last_click_time <= state.policy.double_click_time_ms &&
              std::abs(event.pt.x - state.last_click_point.x) <= half_w &&
              std::abs(event.pt.y - state.last_click_point.y) <= half_h;
          // A double click on the frame needs no CS_DBLCLKS, as on Windows.
          if (again && frame_part) {
            delivered = non_client_message(button->double_message);
            // Forgetting the click makes a third press start a new pair and not a second double
            // click.
            state.last_click_message = 0;
          } else if (again && (window->class_style & cs::dblclks) != 0) {
            delivered = button->double_message;
            state.last_click_message = 0;
          } else {
            // Also reached by a quick second press on a window whose class wants no double clicks;
            // it is then remembered as a new first click.
            state.last_click_message = static_cast<std::uint32_t>(message);
            state.last_click_hwnd = target;
            state.last_click_time = event.time;
            state.last_click_point = event.pt;
          }
          // The click lands on the target, but activation concerns its top-level window.
          const Hwnd root = state.root_locked(target);
          WindowRecord* top = state.find_window_locked(root);
          if (top != nullptr && root != state.foreground &&
              (top->ex_style & ws_ex::noactivate) == 0) {
            // Only noted here. Asking the window sends it a message and has to wait until the lock
            // is released.
            activate = root;
            activation_click = static_cast<std::uint32_t>(message);
          }
          if (top != nullptr) state.last_input_process = top->process_id;
        }
      }
    }
    // A press on a sizing border starts the loop instead of reaching the page.
    // (A press on a frame outside the client area goes to the window as a
    // non-client message instead.)
    if (message == wm::lbuttondown && top_level_hit && nc_hit == 0) {
      if (const std::int32_t hit = standin::sizing_hit_at(target, event.pt)) {
        // The answer is ignored here: a press on the sizing border starts the loop even if the
        // window wanted the click eaten.
        if (activate) (void)ask_mouse_activation(state, target, activate, activation_click);
        standin::begin_sizing(state, target, hit, event.pt);
        continue;
      }
    }
    // The window under the click decides first whether the click activates
    // it and whether the click reaches it at all.
    if (activate && ask_mouse_activation(state, target, activate, activation_click)) continue;
    // Bits for the buttons and modifiers that are down. The state was updated above, so a press
    // includes its own button and a release does not: a left press with Shift held gives 0x0005.
    WParam keys = 0;
    if (nc_hit != 0) {
      // Non-client messages carry the part hit in place of the key state.
      keys = nc_hit;
    } else {
      std::lock_guard lock(state.mutex);
      if (state.async_down[vk::lbutton] != 0) keys |= 0x0001;
      if (state.async_down[vk::rbutton] != 0) keys |= 0x0002;
      if (state.async_down[vk::shift] != 0) keys |= 0x0004;
      if (state.async_down[vk::control] != 0) keys |= 0x0008;
      if (state.async_down[vk::mbutton] != 0) keys |= 0x0010;
    }
    if (nc_hit == 0 && (message == wm::mousewheel || message == wm::mousehwheel ||
                        message == wm::xbuttondown || message == wm::xbuttonup)) {
      // The wheel delta or the extra button's number goes above the key bits: a delta of 120 with
      // Control held gives 0x00780008.
      keys |= static_cast<WParam>(input.mouse_data & 0xFFFF) << 16;
    }
    (void)post_to_thread_in(
        state, thread,
        Message{target, delivered, keys, point_lparam(client), event.time, event.pt});
    // Reports what was actually queued, including a double-click or non-client form, with the lock
    // released.
    state.tell_input_observers({target, delivered, keys, point_lparam(client), event.pt});
  }
}

// Turns keyboard input into the event that hooks see. The unicode flag is tested first, so it wins
// when the scancode flag is set too.
KbdLlHookStruct keyboard_event(DesktopState& state, const KeyboardInput& input, bool injected) {
  KbdLlHookStruct event;
  if ((input.flags & keyeventf::unicode) != 0) {
    // The character travels in the scan code, and deliver_key later moves it into wParam.
    event.vk_code = vk::packet;
    event.scan_code = input.scan;
  } else if ((input.flags & keyeventf::scancode) != 0) {
    event.vk_code = key_of_scan_code(input.scan, (input.flags & keyeventf::extendedkey) != 0);
    event.scan_code = input.scan;
  } else {
    // Hooks always see a side, so a plain vk::shift becomes the left shift.
    event.vk_code = sided_key(input.vk);
    event.scan_code = input.scan;
  }
  if ((input.flags & keyeventf::extendedkey) != 0) event.flags |= llkhf::extended;
  if ((input.flags & keyeventf::keyup) != 0) event.flags |= llkhf::up;
  // send_input marks its events as injected, while the Desktop::inject functions do not, so their
  // events look like a real device to hooks.
  if (injected) event.flags |= llkhf::injected;
  {
    std::lock_guard lock(state.mutex);
    event.time = input.time != 0 ? input.time : state.tick_locked();
  }
  event.extra_info = input.extra_info;
  return event;
}

// Answers from the overrides first and otherwise computes the value from the monitors. The caller
// holds state.mutex.
std::int32_t metric_locked(DesktopState& state, std::int32_t index) {
  if (auto it = state.system_metrics_override.find(index);
      it != state.system_metrics_override.end())
    return it->second;
  Rect primary;
  Rect virtual_screen;
  for (const auto& monitor : state.monitors) {
    // Ends with the monitor marked primary, or with the first non-empty one if none is marked.
    if (monitor.primary || primary.empty())
      primary = monitor.primary ? monitor.rect : (primary.empty() ? monitor.rect : primary);
    // Can begin at negative coordinates: monitors from 0 to 1920 and from -1280 to 0 give a left
    // edge of -1280 and a width of 3200.
    virtual_screen = union_rects(virtual_screen, monitor.rect);
  }
  switch (index) {
    case sm::cxscreen:
      return primary.width();
    case sm::cyscreen:
      return primary.height();
    case sm::cxdoubleclk:
    case sm::cydoubleclk:
      return default_double_click_size_px;
    case sm::cxdrag:
    case sm::cydrag:
      return default_drag_size_px;
    case sm::xvirtualscreen:
      return virtual_screen.left;
    case sm::yvirtualscreen:
      return virtual_screen.top;
    case sm::cxvirtualscreen:
      return virtual_screen.width();
    case sm::cyvirtualscreen:
      return virtual_screen.height();
    case sm::cmonitors:
      return static_cast<std::int32_t>(state.monitors.size());
    default:
      // Unknown metrics read as 0 and not as an error.
      return 0;
  }
}

Win32Result<Hhook> add_hook(DesktopState& state, HookRecord record) {
  // A fault set up for this Win32 name refuses the call before anything has changed.
  if (auto fault = fault_of(state, "SetWindowsHookExW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  record.hook = Hhook{state.next_hook};
  // set_win_event_hook draws from the same counter, so hooks of the two kinds do not share a
  // handle value.
  state.next_hook += 0x10;
  // Kept aside because the record is moved away below.
  const Hhook handle = record.hook;
  // Newest first, as the system calls them.
  state.hooks.push_back(std::move(record));
  // Brings the new last entry to the front: B, A followed by C becomes C, B, A.
  std::rotate(state.hooks.begin(), state.hooks.end() - 1, state.hooks.end());
  return handle;
}

}  // namespace

Win32Result<Hhook> set_low_level_keyboard_hook(LowLevelKeyboardProc procedure) {
  DesktopState& state = model();
  if (!procedure) return win32_fail(error_code::invalid_filter_proc);
  HookRecord record;
  record.kind = wh::keyboard_ll;
  // hooks_swallow runs the procedure on this thread, so input waits for this thread to answer.
  record.installer = current_thread_of(state);
  record.keyboard = std::move(procedure);
  return add_hook(state, std::move(record));
}

Win32Result<Hhook> set_low_level_mouse_hook(LowLevelMouseProc procedure) {
  DesktopState& state = model();
  if (!procedure) return win32_fail(error_code::invalid_filter_proc);
  HookRecord record;
  record.kind = wh::mouse_ll;
  record.installer = current_thread_of(state);
  record.mouse = std::move(procedure);
  return add_hook(state, std::move(record));
}

Win32Result<Hhook> set_cbt_hook(ThreadId thread_id, CbtProc procedure) {
  DesktopState& state = model();
  if (!procedure) return win32_fail(error_code::invalid_filter_proc);
  const ThreadId caller = current_thread_of(state);
  const ProcessId process = caller_process(state, caller);
  {
    std::lock_guard lock(state.mutex);
    const ThreadRecord* target = state.find_thread_locked(thread_id);
    // A thread can be hooked only while it is alive and belongs to the calling process.
    if (target == nullptr || !target->alive || target->process_id != process) {
      return win32_fail(error_code::invalid_parameter);
    }
  }
  HookRecord record;
  record.kind = wh::cbt;
  record.installer = caller;
  record.target = thread_id;
  record.cbt = std::move(procedure);
  return add_hook(state, std::move(record));
}

// An event already on its way may still reach the removed hook, since hooks_swallow works from a
// copy.
Win32Result<void> unhook_windows_hook_ex(Hhook hook) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const auto removed =
      std::erase_if(state.hooks, [&](const HookRecord& record) { return record.hook == hook; });
  if (removed == 0) return win32_fail(error_code::invalid_hook_handle);
  return {};
}

// The model runs the next hook after this one returns, so passing on is answering 0.
LResult call_next_hook_ex(Hhook, std::int32_t, WParam, LParam) {
  return 0;
}

Win32Result<HwinEventHook> set_win_event_hook(std::uint32_t event_min, std::uint32_t event_max,
                                              WinEventProc procedure, ProcessId process_id,
                                              ThreadId thread_id, std::uint32_t flags) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetWinEventHook")) return win32_fail(fault->code);
  // The range may consist of a single event, with both ends equal.
  if (!procedure || event_min > event_max) return win32_fail(0);
  // Taken before the lock: a first call from a thread attaches it, which locks.
  const ThreadId installer = current_thread_of(state);
  std::lock_guard lock(state.mutex);
  WinEventHookRecord record;
  record.hook = HwinEventHook{state.next_hook};
  state.next_hook += 0x10;
  record.event_min = event_min;
  record.event_max = event_max;
  record.process_filter = process_id;
  record.thread_filter = thread_id;
  record.flags = flags;
  record.installer = installer;
  record.procedure = std::move(procedure);
  state.win_event_hooks.push_back(std::move(record));
  // Read back from the list because the local record was moved into it.
  return state.win_event_hooks.back().hook;
}

bool unhook_win_event(HwinEventHook hook) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  return std::erase_if(state.win_event_hooks,
                       [&](const WinEventHookRecord& record) { return record.hook == hook; }) > 0;
}

// Delivers the inputs one after another on the calling thread. When it returns, the hooks have
// answered for each accepted input and the resulting messages have been posted.
SendInputResult send_input(const std::vector<Input>& inputs) {
  DesktopState& state = model();
  std::size_t accepted = inputs.size();
  if (auto fault = fault_of(state, "SendInput")) {
    if (fault->mode == FaultMode::partial) {
      // A partial fault accepts only the first inputs: with 5 inputs and a limit of 2, two are
      // delivered and 2 is returned without an error code.
      accepted = std::min<std::size_t>(accepted, fault->accept);
    } else {
      return SendInputResult{0, Win32Error{fault->code}};
    }
  }
  for (std::size_t i = 0; i < accepted; ++i) {
    if (const auto* key = std::get_if<KeyboardInput>(&inputs[i])) {
      deliver_key(state, keyboard_event(state, *key, true));
    } else {
      deliver_mouse(state, std::get<MouseInput>(inputs[i]), true);
    }
  }
  return SendInputResult{static_cast<std::uint32_t>(accepted), Win32Error{}};
}

std::int16_t get_async_key_state(std::int32_t virtual_key) {
  DesktopState& state = model();
  if (virtual_key < 0 || virtual_key > 255) return 0;
  std::lock_guard lock(state.mutex);
  const auto key = static_cast<std::size_t>(virtual_key);
  const std::int16_t value = static_cast<std::int16_t>((state.async_down[key] != 0 ? 0x8000 : 0) |
                                                       (state.async_pressed[key] != 0 ? 1 : 0));
  // Reading uses up the pressed bit: for a key that is held down, the first call gives 0x8001 and
  // the next 0x8000.
  state.async_pressed[key] = 0;
  return value;
}

Win32Result<Point> get_cursor_pos() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetCursorPos")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  return state.cursor;
}

// Moves the pointer without calling hooks or posting a mouse message.
Win32Result<void> set_cursor_pos(std::int32_t x, std::int32_t y) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetCursorPos")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  state.cursor = Point{x, y};
  return {};
}

Win32Result<CursorInfo> get_cursor_info() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetCursorInfo")) return win32_fail(fault->code);
  // The position is copied under a short lock because hit testing needs the lock released.
  const Point at = [&] {
    std::lock_guard lock(state.mutex);
    return state.cursor;
  }();
  const Hwnd under = window_from_point(at);
  std::lock_guard lock(state.mutex);
  CursorInfo info{cursor_showing, system_cursor_base + idc::arrow, at};
  // Over a window's frame or title bar the system shows the arrow, whatever
  // its class's cursor.
  if (WindowRecord* window = state.find_window_locked(under);
      window != nullptr && window->cursor != 0 &&
      state.client_screen_rect_locked(*window).contains(at)) {
    info.cursor = window->cursor;
  }
  return info;
}

std::uintptr_t load_cursor(std::uint32_t system_cursor_id) {
  switch (system_cursor_id) {
    case idc::arrow:
    case idc::ibeam:
    case idc::wait:
    case idc::cross:
    case idc::hand:
      // The handle is the base plus the id, so get_cursor_info's arrow equals the handle returned
      // here for idc::arrow.
      return system_cursor_base + system_cursor_id;
    default:
      return 0;
  }
}

Hwnd set_capture(Hwnd hwnd) {
  DesktopState& state = model();
  Hwnd previous;
  {
    std::lock_guard lock(state.mutex);
    // An unknown or null window changes nothing; the present capture stays.
    if (state.find_window_locked(hwnd) == nullptr) return null_hwnd;
    previous = state.capture;
    state.capture = hwnd;
  }
  // The old holder is told with the lock released and gets the new window in lParam. Setting the
  // capture to the same window again sends nothing.
  if (previous && previous != hwnd)
    state.notify_window(previous, wm::capturechanged, 0, static_cast<LParam>(hwnd.value));
  return previous;
}

// Succeeds even when no window has the capture, and then notifies nobody.
Win32Result<void> release_capture() {
  DesktopState& state = model();
  Hwnd previous;
  {
    std::lock_guard lock(state.mutex);
    previous = state.capture;
    state.capture = null_hwnd;
  }
  if (previous) state.notify_window(previous, wm::capturechanged, 0, 0);
  return {};
}

Hwnd get_capture() {
  DesktopState& state = model();
  const ThreadId caller = current_thread_of(state);
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(state.capture);
  // The capture is visible only to the thread that owns the window; other threads get null.
  return window != nullptr && window->thread_id == caller ? state.capture : null_hwnd;
}

std::uint32_t get_double_click_time() {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  return state.policy.double_click_time_ms;
}

std::int32_t get_system_metrics(std::int32_t index) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  return metric_locked(state, index);
}

Win32Result<void> register_raw_input_devices(const std::vector<RawInputDevice>& devices) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "RegisterRawInputDevices")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  // Devices are handled in order, so those before a refused one stay registered or removed.
  for (const auto& device : devices) {
    if ((device.flags & ridev::remove) != 0) {
      // A removal must come without a target window.
      if (device.target) return win32_fail(error_code::invalid_parameter);
      std::erase_if(state.raw_input_devices, [&](const RawInputDevice& known) {
        return known.usage_page == device.usage_page && known.usage == device.usage;
      });
      continue;
    }
    if ((device.flags & ridev::inputsink) != 0 &&
        state.find_window_locked(device.target) == nullptr) {
      return win32_fail(error_code::invalid_parameter);
    }
    // There is one registration per usage page and usage, so a new one replaces the old along with
    // its target.
    std::erase_if(state.raw_input_devices, [&](const RawInputDevice& known) {
      return known.usage_page == device.usage_page && known.usage == device.usage;
    });
    state.raw_input_devices.push_back(device);
  }
  return {};
}

Win32Result<RawMouse> get_raw_input_data(LParam raw_input_handle) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetRawInputData")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  auto it = state.raw_inputs.find(static_cast<std::uintptr_t>(raw_input_handle));
  if (it == state.raw_inputs.end()) return win32_fail(error_code::invalid_handle);
  // The record stays in the table, so the same handle can be read again.
  return it->second;
}

Win32Result<void> wts_register_session_notification(Hwnd hwnd, std::uint32_t flags) {
  (void)flags;
  DesktopState& state = model();
  if (auto fault = fault_of(state, "WTSRegisterSessionNotification"))
    return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  if (state.find_window_locked(hwnd) == nullptr)
    return win32_fail(error_code::invalid_window_handle);
  state.session_listeners.insert(hwnd.value);
  return {};
}

Win32Result<void> wts_unregister_session_notification(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "WTSUnRegisterSessionNotification"))
    return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  // A window that was never registered is no error.
  state.session_listeners.erase(hwnd.value);
  return {};
}

}  // namespace platform

namespace platform::standin {

// Plays a key as if from a real keyboard, and returns after the event has passed the hooks and
// been queued or dropped.
void Desktop::inject_key(std::uint16_t virtual_key, bool up, std::uint16_t scan, bool extended) {
  KeyboardInput input{virtual_key, scan,
                      (up ? keyeventf::keyup : 0u) | (extended ? keyeventf::extendedkey : 0u), 0,
                      0};
  deliver_key(*state_, keyboard_event(*state_, input, false));
}

// Takes one UTF-16 unit, so a character made of a surrogate pair needs two calls each for press
// and release.
void Desktop::inject_unicode(char16_t unit, bool up) {
  KeyboardInput input{0, static_cast<std::uint16_t>(unit),
                      keyeventf::unicode | (up ? keyeventf::keyup : 0u), 0, 0};
  deliver_key(*state_, keyboard_event(*state_, input, false));
}

void Desktop::inject_mouse(const MouseInput& input) {
  deliver_mouse(*state_, input, false);
}

// False when the limit ran out with input still under way. Delivered means queued or dropped, not
// yet handled by a window.
bool Desktop::wait_input_delivered(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->inputs_in_delivery == 0; });
}

// Overrides also affect the model itself: the double-click size set here decides which presses
// deliver_mouse pairs up.
void Desktop::set_system_metric(std::int32_t index, std::int32_t value) {
  std::lock_guard lock(state_->mutex);
  state_->system_metrics_override[index] = value;
}

// The list is copied first, so the windows are notified without the lock. The two broadcasts below
// do the same.
void Desktop::broadcast_session_change(WParam event, LParam session_id) {
  std::vector<Hwnd> listeners;
  {
    std::lock_guard lock(state_->mutex);
    for (std::uintptr_t value : state_->session_listeners) listeners.push_back(Hwnd{value});
  }
  for (Hwnd hwnd : listeners) state_->notify_window(hwnd, wm::wtssession_change, event, session_id);
}

void Desktop::broadcast_power(WParam event) {
  std::vector<Hwnd> windows;
  {
    std::lock_guard lock(state_->mutex);
    windows = state_->z_order;
  }
  for (Hwnd hwnd : windows) state_->notify_window(hwnd, wm::powerbroadcast, event, 0);
}

void Desktop::broadcast_setting_change(const char16_t* area) {
  std::vector<Hwnd> windows;
  {
    std::lock_guard lock(state_->mutex);
    windows = state_->z_order;
  }
  for (Hwnd hwnd : windows) {
    // The pointer itself travels in lParam, so the text has to remain valid for as long as a
    // window may read it.
    state_->notify_window(hwnd, wm::settingchange, 0, reinterpret_cast<LParam>(area));
  }
}

}  // namespace platform::standin
