/*
 * Keeps an icon in the system tray by giving it a window of its own, whose procedure receives the
 * shell's mouse callbacks, the timers and the setters' messages. NotifyIcon::create builds the
 * state on the heap and the window adopts it in WM_NCCREATE, then frees it in WM_NCDESTROY. After
 * that the setters change the state by sending messages, some of them only once the shell has
 * accepted the new value. Mouse callbacks become events for the handler and may then open the
 * menu. When the taskbar is created anew, the icon is put back, with timed retries if the shell
 * refuses.
 */
#include "src/notify_icon/notify_icon.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <utility>

#include "src/core/utf.h"
#include "src/platform/input.h"
#include "src/platform/popup_menu.h"
#include "src/platform/windowing.h"
#include "src/shell/log.h"

namespace velquist_lib::notify_icon {

namespace wm = platform::wm;
using platform::Hwnd;
using platform::LParam;
using platform::LResult;
using platform::WParam;

// Reached through the window's user data from WM_NCCREATE until WM_NCDESTROY deletes it. It also
// holds what full_record needs to add the icon again from nothing.
struct NotifyIconWindowState {
  std::optional<platform::Hmenu> menu;
  // Position of the latest reported move; detect_leave takes it, so it is empty when no move came
  // since the last check.
  std::optional<platform::Point> last_position;
  std::string id;
  std::optional<std::string> tooltip;
  Hwnd hwnd;
  SharedIcon icon;
  // When set, each record and rectangle query carries it, and the shell identifies the icon by it
  // rather than by window and uid.
  std::optional<platform::TrayGuid> guid;
  std::uint32_t uid = 0;
  // True from the first mouse move over the icon until a leave is reported.
  bool entered = false;
  bool menu_on_left_click = true;
  bool menu_on_right_click = true;
  // What the owner asked for, not what the shell accepted; taskbar recovery restores the icon only
  // while this is true.
  bool visible = true;
  // Failed tries in the current recovery; a success, a hide or a new taskbar sets it back to 0.
  std::uint8_t recovery_attempts = 0;
  NotifyIconEventHandler handler;
};

namespace {

// CW_USEDEFAULT is 0x80000000, which as a signed 32-bit value is the smallest one.
constexpr std::int32_t cw_usedefault = std::numeric_limits<std::int32_t>::min();

// Shared with the default tray ids.
std::atomic<std::uint32_t> icon_counter{1};

// The system assigns this number at run time, so it cannot be a case label. It is registered once,
// on first use; callers treat 0 as having no such message.
std::uint32_t taskbar_created_message() {
  static const std::uint32_t message =
      platform::register_window_message(platform::taskbar_created_message_name);
  return message;
}

// Null before WM_NCCREATE has stored the pointer, after WM_NCDESTROY has cleared it, and when the
// window's data cannot be read.
NotifyIconWindowState* state_of(Hwnd hwnd) {
  auto value = platform::get_window_long_ptr(hwnd, platform::gwl::userdata);
  if (!value || *value == 0) return nullptr;
  return reinterpret_cast<NotifyIconWindowState*>(*value);
}

// Subtracts in 64 bits because the result may not fit in 32: 2147483647 minus -1 is 2147483648,
// which is clamped to 2147483647.
std::int32_t saturating_difference(std::int32_t high, std::int32_t low) {
  const std::int64_t difference = static_cast<std::int64_t>(high) - low;
  if (difference > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (difference < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(difference);
}

// Fills in the identity the shell needs to find the icon. Callers name the fields they set through
// flags, since the shell ignores a field whose flag is absent.
platform::NotifyIconData base_record(const NotifyIconWindowState& state, std::uint32_t flags) {
  platform::NotifyIconData record;
  record.hwnd = state.hwnd;
  record.uid = state.uid;
  record.flags = flags;
  if (state.guid) {
    record.flags |= platform::nif::guid;
    record.guid = *state.guid;
  }
  return record;
}

// NIF_MESSAGE and whatever the state holds: what an add or a recovery sends.
platform::NotifyIconData full_record(const NotifyIconWindowState& state) {
  platform::NotifyIconData record = base_record(state, platform::nif::message);
  record.callback_message = msg_icon_callback;
  // With no icon the flag stays off, so the shell is not handed an empty handle.
  if (state.icon) {
    record.flags |= platform::nif::icon;
    record.icon = state.icon->handle();
  }
  if (state.tooltip) {
    record.flags |= platform::nif::tip;
    record.tip = notify_icon_tip(state.tooltip);
  }
  return record;
}

// The flags matter little to a delete, which goes by identity. A failure, such as removing an icon
// that msg_hide already removed, is printed and otherwise ignored.
void delete_icon(const NotifyIconWindowState& state) {
  if (!platform::shell_notify_icon(platform::nim::delete_,
                                   base_record(state, platform::nif::icon))) {
    std::fputs("Error removing system tray icon\n", stderr);
  }
}

// Stamps the id here so that the code building events need not. The handler runs inside the window
// procedure, so a slow one holds up the window's other messages.
void emit(NotifyIconWindowState& state, NotifyIconEvent event) {
  event.id = state.id;
  if (state.handler) state.handler(event);
}

// One recovery try. A rectangle from the shell means it still knows the icon, so modify is sent;
// otherwise add. With a limit of 3, failures 1 and 2 arm the timer for another try and failure 3
// logs and stops.
void add_or_modify_notify_icon_with_retry(NotifyIconWindowState& state) {
  const bool present = platform::shell_notify_icon_get_rect(
                           platform::NotifyIconIdentifier{state.hwnd, state.uid, state.guid})
                           .has_value();
  const std::uint32_t message = present ? platform::nim::modify : platform::nim::add;
  const char* operation = present ? "modify" : "add";
  if (platform::shell_notify_icon(message, full_record(state))) {
    (void)platform::kill_timer(state.hwnd, taskbar_recovery_timer_id);
    state.recovery_attempts = 0;
    return;
  }
  // Stops at 255 because the 8-bit count would otherwise wrap to 0 and start the tries afresh.
  if (state.recovery_attempts < 255) ++state.recovery_attempts;
  if (state.recovery_attempts < taskbar_recovery_attempts) {
    // Setting a timer under an id already in use replaces it, so repeated failures do not pile up
    // timers.
    if (!platform::set_timer(state.hwnd, taskbar_recovery_timer_id, taskbar_recovery_retry_ms)) {
      shell::log(
          shell::LogLevel::warn, notify_icon_log_target,
          fmt::format("[taskbar-recovery] operation={} retry scheduling failed at attempt={}",
                      operation, state.recovery_attempts));
    }
    return;
  }
  (void)platform::kill_timer(state.hwnd, taskbar_recovery_timer_id);
  // The count stays at the limit after giving up; the next taskbar-created message clears it and
  // begins again.
  shell::log(shell::LogLevel::warn, notify_icon_log_target,
             fmt::format("[taskbar-recovery] operation={} failed after {} attempts", operation,
                         state.recovery_attempts));
}

// The shell's callback range handled here has no leave message, so a timer compares the pointer
// with the icon's rectangle instead.
void detect_leave(NotifyIconWindowState& state) {
  // Taking the position makes a later tick return at once unless the pointer has moved over the
  // icon in between.
  std::optional<platform::Point> taken = std::exchange(state.last_position, std::nullopt);
  if (!taken) return;
  auto cursor = platform::get_cursor_pos();
  if (!cursor) return;
  auto rect = platform::shell_notify_icon_get_rect(
      platform::NotifyIconIdentifier{state.hwnd, state.uid, state.guid});
  // Without a rectangle nothing can be decided: entered stays true, and the next move supplies a
  // new position to check.
  if (!rect) return;
  // Right and bottom edges are outside: for left 100 and right 124, x 123 is still inside and 124
  // is not.
  const bool inside = rect->left <= cursor->x && cursor->x < rect->right &&
                      rect->top <= cursor->y && cursor->y < rect->bottom;
  if (inside) return;
  (void)platform::kill_timer(state.hwnd, leave_timer_id);
  // Cleared so that the next mouse move over the icon reports an enter again.
  state.entered = false;
  NotifyIconEvent event;
  // Reports the last position seen over the icon, not where the pointer is now.
  event.kind = NotifyIconEventKind::leave;
  event.x = taken->x;
  event.y = taken->y;
  event.rect =
      NotifyIconRect{static_cast<double>(rect->left), static_cast<double>(rect->top),
                     static_cast<std::uint32_t>(saturating_difference(rect->right, rect->left)),
                     static_cast<std::uint32_t>(saturating_difference(rect->bottom, rect->top))};
  emit(state, std::move(event));
}

// Turns a mouse message into an event and keeps the hover state. The caller adds position and
// rectangle; an empty result means there is nothing to report.
std::optional<NotifyIconEvent> mouse_event(NotifyIconWindowState& state, std::uint32_t mouse,
                                           platform::Point cursor) {
  NotifyIconEvent event;
  auto click = [&](NotifyIconButton button, NotifyIconButtonState button_state) {
    event.kind = NotifyIconEventKind::click;
    event.button = button;
    event.button_state = button_state;
  };
  auto double_click = [&](NotifyIconButton button) {
    event.kind = NotifyIconEventKind::double_click;
    event.button = button;
  };
  switch (mouse) {
    case wm::lbuttondown:
      click(NotifyIconButton::left, NotifyIconButtonState::down);
      break;
    case wm::lbuttonup:
      click(NotifyIconButton::left, NotifyIconButtonState::up);
      break;
    case wm::lbuttondblclk:
      double_click(NotifyIconButton::left);
      break;
    case wm::rbuttondown:
      click(NotifyIconButton::right, NotifyIconButtonState::down);
      break;
    case wm::rbuttonup:
      click(NotifyIconButton::right, NotifyIconButtonState::up);
      break;
    case wm::rbuttondblclk:
      double_click(NotifyIconButton::right);
      break;
    case wm::mbuttondown:
      click(NotifyIconButton::middle, NotifyIconButtonState::down);
      break;
    case wm::mbuttonup:
      click(NotifyIconButton::middle, NotifyIconButtonState::up);
      break;
    case wm::mbuttondblclk:
      double_click(NotifyIconButton::middle);
      break;
    case wm::mousemove:
      // The first move yields only an enter. Position and leave timer start with the next one, so
      // a leave needs at least one reported move before it.
      if (!state.entered) {
        state.entered = true;
        event.kind = NotifyIconEventKind::enter;
        break;
      }
      // A repeated move message with the pointer in the same place is dropped, and the leave timer
      // is left running as it was.
      if (state.last_position == cursor) return std::nullopt;
      // Each reported move restarts the leave timer below, which puts the check off until the
      // moves pause.
      state.last_position = cursor;
      (void)platform::set_timer(state.hwnd, leave_timer_id, leave_timer_period_ms);
      event.kind = NotifyIconEventKind::move;
      break;
    // Nothing from icon_callback ends here: its range test admits only messages that have a case
    // above.
    default:
      return std::nullopt;
  }
  return event;
}

LResult icon_callback(NotifyIconWindowState& state, Hwnd hwnd, std::uint32_t message, WParam wparam,
                      LParam lparam) {
  // The low word of lparam carries the mouse message, for example 0x0202 for WM_LBUTTONUP.
  const auto mouse = static_cast<std::uint32_t>(lparam & 0xFFFF);
  if (mouse < wm::mousemove || mouse > wm::mbuttondblclk)
    return platform::def_window_proc(hwnd, message, wparam, lparam);
  auto cursor = platform::get_cursor_pos();
  // Without a pointer position there is neither an event nor a menu.
  if (!cursor) return 0;
  // A shell that cannot say where the icon is (Wine answers E_NOTIMPL) still
  // gets its clicks: the icon is taken to be at the pointer.
  const NotifyIconRect rect = query_notify_icon_rect(state.hwnd, state.uid, state.guid)
                                  .value_or(NotifyIconRect{static_cast<double>(cursor->x),
                                                           static_cast<double>(cursor->y), 0, 0});
  std::optional<NotifyIconEvent> event = mouse_event(state, mouse, *cursor);
  // Only repeated moves are dropped this way, so no click loses its event or its menu.
  if (!event) return 0;
  event->x = cursor->x;
  event->y = cursor->y;
  event->rect = rect;
  // Sent before the menu opens, because tracking a popup menu blocks until it closes and the
  // handler would hear of the click only then.
  emit(state, std::move(*event));
  // The menu belongs to button release, so a press alone never opens it. The settings are read
  // after the handler ran, so a change it makes already counts for this click.
  const bool menu_button = (mouse == wm::lbuttonup && state.menu_on_left_click) ||
                           (mouse == wm::rbuttonup && state.menu_on_right_click);
  // Bottom alignment puts the menu's lower edge at the pointer, so it opens upwards.
  if (menu_button && state.menu) {
    // The foreground lets the menu close when the user clicks elsewhere; the
    // null message after it lets a second click on the icon work at once.
    (void)platform::set_foreground_window(hwnd);
    (void)platform::track_popup_menu(*state.menu, platform::tpm::bottomalign, cursor->x, cursor->y,
                                     hwnd);
    (void)platform::post_message(hwnd, wm::null, 0, 0);
  }
  return platform::def_window_proc(hwnd, message, wparam, lparam);
}

// Works in two phases: without a state it only adopts one or falls back to default handling; with
// a state it serves setters, timers, shell callbacks and teardown.
LResult tray_window_proc(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  NotifyIconWindowState* state = state_of(hwnd);
  // Windows sends some messages before WM_NCCREATE and may send some after the state is gone;
  // these must not touch it.
  if (state == nullptr) {
    if (message == wm::nccreate) {
      const auto* create = reinterpret_cast<const platform::CreateStruct*>(lparam);
      // The pointer create passed as the creation parameter; it must not be null, as it is written
      // to at once.
      auto* taken = reinterpret_cast<NotifyIconWindowState*>(create->create_param);
      taken->hwnd = hwnd;
      (void)platform::set_window_long_ptr(hwnd, platform::gwl::userdata,
                                          reinterpret_cast<std::intptr_t>(taken));
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    }
    // Reaching WM_CREATE without a state means the pointer was not stored; -1 makes window
    // creation fail.
    if (message == wm::create) return -1;
    return platform::def_window_proc(hwnd, message, wparam, lparam);
  }
  switch (message) {
    case msg_set_menu: {
      // The sender allocated the box and gave it up with the message, so it is freed here. The
      // other boxed setters follow the same rule.
      std::unique_ptr<std::optional<platform::Hmenu>> box(
          reinterpret_cast<std::optional<platform::Hmenu>*>(wparam));
      // Only the popup handle is kept here; the NotifyIcon holds the menu object that it came
      // from.
      state->menu = *box;
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    }
    case msg_set_icon: {
      std::unique_ptr<SharedIcon> box(reinterpret_cast<SharedIcon*>(wparam));
      state->icon = std::move(*box);
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    }
    case msg_set_tooltip: {
      std::unique_ptr<std::optional<std::string>> box(
          reinterpret_cast<std::optional<std::string>*>(wparam));
      state->tooltip = std::move(*box);
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    }
    case msg_show:
      // Set before the add, so that if the shell refuses now, a later taskbar-created message
      // still brings the icon back.
      state->visible = true;
      (void)platform::shell_notify_icon(platform::nim::add, full_record(*state));
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    case msg_hide:
      // Clearing the flag and stopping the retry timer keeps a pending recovery from putting a
      // hidden icon back.
      state->visible = false;
      (void)platform::kill_timer(hwnd, taskbar_recovery_timer_id);
      state->recovery_attempts = 0;
      delete_icon(*state);
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    case msg_menu_on_left_click:
      state->menu_on_left_click = wparam != 0;
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    case msg_menu_on_right_click:
      state->menu_on_right_click = wparam != 0;
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    case wm::destroy:
      (void)platform::kill_timer(hwnd, taskbar_recovery_timer_id);
      return 0;
    // The last message a window gets. The pointer is cleared before the delete so that state_of
    // gives null from here on.
    case wm::ncdestroy:
      (void)platform::set_window_long_ptr(hwnd, platform::gwl::userdata, 0);
      delete state;
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    case wm::timer:
      if (wparam == taskbar_recovery_timer_id) {
        // A retry tick that finds the icon hidden ends the recovery instead of adding it.
        if (state->visible) {
          add_or_modify_notify_icon_with_retry(*state);
        } else {
          (void)platform::kill_timer(hwnd, taskbar_recovery_timer_id);
          state->recovery_attempts = 0;
        }
        return 0;
      }
      if (wparam == leave_timer_id) {
        detect_leave(*state);
        return 0;
      }
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    case msg_icon_callback:
      return icon_callback(*state, hwnd, message, wparam, lparam);
    default:
      break;
  }
  // The test for 0 matters because WM_NULL is 0 and icon_callback posts one after each menu; had
  // registration failed, that message would pass for a new taskbar.
  if (message != 0 && message == taskbar_created_message()) {
    // A new taskbar gets the full number of tries, even when the previous recovery had used them
    // up.
    state->recovery_attempts = 0;
    if (state->visible) add_or_modify_notify_icon_with_retry(*state);
  }
  return platform::def_window_proc(hwnd, message, wparam, lparam);
}

}  // namespace

// Gives the fixed-size, zero-terminated text the shell expects; no tooltip gives all zeros.
std::array<char16_t, platform::notify_icon_tip_units> notify_icon_tip(
    const std::optional<std::string>& tooltip) {
  std::array<char16_t, platform::notify_icon_tip_units> tip{};
  if (!tooltip) return tip;
  const std::u16string units = core::utf8_to_utf16(*tooltip);
  // One unit is held back for the terminator: an array of 128 takes at most 127 UTF-16 units, and
  // longer text is cut.
  const std::size_t copied = std::min(units.size(), tip.size() - 1);
  std::copy_n(units.begin(), copied, tip.begin());
  return tip;
}

// Converts edges to origin and size: left 100 and right 124 become x 100 and width 24. Empty when
// the shell cannot locate the icon.
std::optional<NotifyIconRect> query_notify_icon_rect(
    Hwnd hwnd, std::uint32_t uid, const std::optional<platform::TrayGuid>& guid) {
  auto rect = platform::shell_notify_icon_get_rect(platform::NotifyIconIdentifier{hwnd, uid, guid});
  if (!rect) return std::nullopt;
  return NotifyIconRect{static_cast<double>(rect->left), static_cast<double>(rect->top),
                        static_cast<std::uint32_t>(saturating_difference(rect->right, rect->left)),
                        static_cast<std::uint32_t>(saturating_difference(rect->bottom, rect->top))};
}

NotifyIcon::NotifyIcon(std::string id, Hwnd hwnd, std::uint32_t uid,
                       std::optional<platform::TrayGuid> guid)
    : id_(std::move(id)), hwnd_(hwnd), uid_(uid), guid_(guid) {}

// The identity is settled before any window exists, so a refusal there leaves nothing to undo.
// Later steps depend on order: state, window, then the icon.
NotifyIconResult<std::unique_ptr<NotifyIcon>> NotifyIcon::create(
    NotifyIconAttributes attributes, NotifyIconEventHandler handler,
    const TrayIdentityRegistry& identities) {
  const std::uint32_t uid = icon_counter.fetch_add(1);
  // Without a given id, process 4120 and uid 3 make "4120-3"; the counter keeps such ids apart
  // within one process.
  const std::string id =
      attributes.id.value_or(fmt::format("{}-{}", platform::get_current_process_id(), uid));
  const std::optional<GuidValue> guid_value = TRY(identities.resolve(id, attributes.guid));
  std::optional<platform::TrayGuid> guid;
  if (guid_value) guid = to_tray_guid(*guid_value);

  platform::WindowClass window_class;
  window_class.name = notify_icon_window_class;
  // The same procedure serves each icon's window; the user data tells them apart.
  window_class.procedure = &tray_window_proc;
  (void)platform::register_class(window_class);  // already registered: fine

  auto state = std::make_unique<NotifyIconWindowState>();
  state->id = id;
  state->tooltip = attributes.tooltip;
  state->icon = attributes.icon;
  state->guid = guid;
  state->uid = uid;
  if (attributes.menu) state->menu = attributes.menu->popup();
  state->menu_on_left_click = attributes.menu_on_left_click;
  state->menu_on_right_click = attributes.menu_on_right_click;
  state->handler = std::move(handler);

  platform::CreateWindowParams params;
  // Keeps the helper window out of the taskbar and Alt+Tab, lets mouse input pass through it, and
  // stops clicks from activating it.
  params.ex_style = platform::ws_ex::noactivate | platform::ws_ex::layered |
                    platform::ws_ex::toolwindow | platform::ws_ex::transparent;
  params.class_name = notify_icon_window_class;
  params.x = cw_usedefault;
  params.y = cw_usedefault;
  params.width = cw_usedefault;
  params.height = cw_usedefault;
  // WM_NCCREATE reads this while create_window_ex is still running, so the state must be filled in
  // before that call.
  params.create_param = reinterpret_cast<std::intptr_t>(state.get());
  auto hwnd = platform::create_window_ex(params);
  // Once WM_NCCREATE ran the window owns the state and frees it with itself.
  if (state_of(hwnd.value_or(Hwnd{})) == state.get() || state->hwnd) (void)state.release();
  if (!hwnd) return std::unexpected(os_error(hwnd.error()));
  // Not null here: WM_CREATE would have failed the creation had no state been stored.
  NotifyIconWindowState& live = *state_of(*hwnd);

  // An elevated process would otherwise have Explorer's broadcast filtered out, and the icon would
  // not return after a taskbar restart.
  if (const std::uint32_t created = taskbar_created_message(); created != 0) {
    (void)platform::allow_window_message(*hwnd, created);
  }
  (void)platform::shell_notify_icon(platform::nim::add, full_record(live));
  // The shell's answer to the add is not checked, so the object is returned even if no icon
  // appeared; a taskbar-created message can still add it.
  std::unique_ptr<NotifyIcon> icon(new NotifyIcon(id, *hwnd, uid, guid));
  // Attached while attributes still holds the menu, since the move on the last line empties that
  // pointer.
  if (attributes.menu) {
    attributes.menu->attach(*hwnd);
    icon->menu_ = std::move(attributes.menu);
  }
  return icon;
}

// Order matters: removing the icon needs the state, detaching needs the window, and destroying the
// window frees the state. The menu goes last because the state holds its popup handle until then.
// DestroyWindow works only on the thread that created the window.
NotifyIcon::~NotifyIcon() {
  if (NotifyIconWindowState* state = state_of(hwnd_)) delete_icon(*state);
  if (menu_) menu_->detach(hwnd_);
  (void)platform::destroy_window(hwnd_);
  menu_.reset();
}

// The window receives the new popup handle before the old menu is let go at the end, so it does
// not keep the handle of a released menu. A null menu sends an empty handle, after which clicks
// open nothing.
void NotifyIcon::set_menu(std::shared_ptr<NotifyIconMenu> menu) {
  if (menu_) menu_->detach(hwnd_);
  std::optional<platform::Hmenu> popup;
  if (menu) {
    menu->attach(hwnd_);
    popup = menu->popup();
  }
  (void)platform::send_message(
      hwnd_, msg_set_menu, reinterpret_cast<WParam>(new std::optional<platform::Hmenu>(popup)), 0);
  menu_ = std::move(menu);
}

// Tells the shell first and updates the state only on success, so the two agree after an error.
// While hidden the shell has no icon to modify, so the call fails and the old icon is kept.
NotifyIconResult<void> NotifyIcon::set_icon(SharedIcon icon) {
  NotifyIconWindowState* state = state_of(hwnd_);
  if (state == nullptr)
    return std::unexpected(
        os_error(platform::Win32Error{platform::error_code::invalid_window_handle}));
  platform::NotifyIconData record = base_record(*state, platform::nif::icon);
  // An empty icon still goes out with its flag set and a null handle, unlike in full_record, which
  // leaves the flag off.
  record.icon = icon ? icon->handle() : platform::IconHandle{};
  if (auto changed = platform::shell_notify_icon(platform::nim::modify, record); !changed) {
    return std::unexpected(os_error(changed.error()));
  }
  (void)platform::send_message(hwnd_, msg_set_icon,
                               reinterpret_cast<WParam>(new SharedIcon(std::move(icon))), 0);
  return {};
}

// Same order as set_icon: a refused change leaves the stored tooltip as it was.
NotifyIconResult<void> NotifyIcon::set_tooltip(std::optional<std::string> tooltip) {
  NotifyIconWindowState* state = state_of(hwnd_);
  if (state == nullptr)
    return std::unexpected(
        os_error(platform::Win32Error{platform::error_code::invalid_window_handle}));
  platform::NotifyIconData record = base_record(*state, platform::nif::tip);
  // No tooltip becomes an empty text with the flag set, which clears what the shell showed before.
  record.tip = notify_icon_tip(tooltip);
  if (auto changed = platform::shell_notify_icon(platform::nim::modify, record); !changed) {
    return std::unexpected(os_error(changed.error()));
  }
  (void)platform::send_message(
      hwnd_, msg_set_tooltip,
      reinterpret_cast<WParam>(new std::optional<std::string>(std::move(tooltip))), 0);
  return {};
}

// Returns after the window has handled the message, but the shell's result is not passed on.
void NotifyIcon::set_visible(bool visible) {
  (void)platform::send_message(hwnd_, visible ? msg_show : msg_hide, 0, 0);
}

// Takes effect from the next release of the left button; the event itself is sent either way.
void NotifyIcon::set_show_menu_on_left_click(bool enabled) {
  (void)platform::send_message(hwnd_, msg_menu_on_left_click, enabled ? 1 : 0, 0);
}

void NotifyIcon::set_show_menu_on_right_click(bool enabled) {
  (void)platform::send_message(hwnd_, msg_menu_on_right_click, enabled ? 1 : 0, 0);
}

}  // namespace velquist_lib::notify_icon
