#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/notify_icon/notify_icon_error.h"
#include "src/notify_icon/notify_icon_image.h"
#include "src/notify_icon/notify_icon_menu.h"
#include "src/notify_icon/tray_identity.h"
#include "src/platform/notification_area.h"

// One icon in the notification area, owned by a hidden window on the main
// thread. The shell reports mouse activity on the icon to that window, which
// turns it into NotifyIconEvents for the handler. When Explorer comes back
// ("TaskbarCreated") the icon is added again, retried on a timer while the
// shell refuses. Created, changed and dropped on the main thread only.
namespace velquist_lib::notify_icon {

inline constexpr std::uint32_t msg_icon_callback = 6002;
inline constexpr std::uint32_t msg_set_menu = 6003;
inline constexpr std::uint32_t msg_set_icon = 6004;
inline constexpr std::uint32_t msg_show = 6005;
inline constexpr std::uint32_t msg_hide = 6006;
inline constexpr std::uint32_t msg_set_tooltip = 6007;
inline constexpr std::uintptr_t leave_timer_id = 6008;
inline constexpr std::uint32_t msg_menu_on_left_click = 6009;
inline constexpr std::uint32_t msg_menu_on_right_click = 6010;
inline constexpr std::uintptr_t taskbar_recovery_timer_id = 6011;
inline constexpr std::uint32_t leave_timer_period_ms = 15;
inline constexpr std::uint32_t taskbar_recovery_retry_ms = 250;
// One recovery: one attempt at once, then four on the timer.
inline constexpr std::uint8_t taskbar_recovery_attempts = 5;

inline constexpr const char* notify_icon_window_class = "notifyarea_app";
inline constexpr const char* notify_icon_log_target = "notifyarea::platform_impl::platform";

enum class NotifyIconEventKind { click, double_click, enter, move, leave };
enum class NotifyIconButton { left, right, middle };
enum class NotifyIconButtonState { up, down };

struct NotifyIconRect {
  double x = 0;
  double y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  auto operator<=>(const NotifyIconRect&) const = default;
};

struct NotifyIconEvent {
  NotifyIconEventKind kind = NotifyIconEventKind::click;
  std::string id{};
  double x = 0;  // the cursor, physical screen pixels
  double y = 0;
  NotifyIconRect rect{};
  NotifyIconButton button = NotifyIconButton::left;                // click and double click
  NotifyIconButtonState button_state = NotifyIconButtonState::up;  // click
};

using NotifyIconEventHandler = std::function<void(const NotifyIconEvent&)>;

struct NotifyIconAttributes {
  std::optional<std::string> id{};  // none: "{pid}-{n}"
  SharedIcon icon{};
  std::optional<std::string> tooltip{};
  std::shared_ptr<NotifyIconMenu> menu{};
  bool menu_on_left_click = true;
  bool menu_on_right_click = true;
  std::optional<GuidValue> guid{};
};

// The tooltip as szTip holds it: at most 127 UTF-16 units and a zero.
std::array<char16_t, platform::notify_icon_tip_units> notify_icon_tip(
    const std::optional<std::string>& tooltip);

// The icon's rectangle as events carry it; none when the shell has no such icon.
std::optional<NotifyIconRect> query_notify_icon_rect(platform::Hwnd hwnd, std::uint32_t uid,
                                                     const std::optional<platform::TrayGuid>& guid);

struct NotifyIconWindowState;

class NotifyIcon {
 public:
  static NotifyIconResult<std::unique_ptr<NotifyIcon>> create(
      NotifyIconAttributes attributes, NotifyIconEventHandler handler,
      const TrayIdentityRegistry& identities = process_tray_identity_registry());
  // Removes the icon and destroys its window.
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  const std::string& id() const { return id_; }
  platform::Hwnd window() const { return hwnd_; }
  std::uint32_t uid() const { return uid_; }
  const std::optional<platform::TrayGuid>& guid() const { return guid_; }

  // Kept only once the shell accepted it; the recovery re-adds the last accepted.
  NotifyIconResult<void> set_icon(SharedIcon icon);
  NotifyIconResult<void> set_tooltip(std::optional<std::string> tooltip);
  void set_visible(bool visible);
  void set_show_menu_on_left_click(bool enabled);
  void set_show_menu_on_right_click(bool enabled);
  // The menu shown on the configured buttons' release; none takes it away.
  void set_menu(std::shared_ptr<NotifyIconMenu> menu);

 private:
  NotifyIcon(std::string id, platform::Hwnd hwnd, std::uint32_t uid,
             std::optional<platform::TrayGuid> guid);

  std::string id_;
  platform::Hwnd hwnd_;
  std::uint32_t uid_;
  std::optional<platform::TrayGuid> guid_;
  std::shared_ptr<NotifyIconMenu> menu_;
};

}  // namespace velquist_lib::notify_icon
