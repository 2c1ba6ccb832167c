#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/notify_icon/notify_icon_error.h"
#include "src/platform/popup_menu.h"
#include "src/platform/windowing.h"

// The menu an icon pops up on its configured button: a popup menu of items
// whose choice comes back as WM_COMMAND to the window it is attached to, and
// from there to the menu's handler. Main thread only, like the icon.
namespace velquist_lib::notify_icon {

struct NotifyIconMenuItem {
  std::uintptr_t id = 0;  // nonzero; ignored for a separator
  std::string text{};     // UTF-8
  bool enabled = true;
  bool separator = false;
};

class NotifyIconMenu {
 public:
  using ChooseHandler = std::function<void(std::uintptr_t id)>;

  static NotifyIconResult<std::shared_ptr<NotifyIconMenu>> create(
      std::vector<NotifyIconMenuItem> items, ChooseHandler on_choose);
  ~NotifyIconMenu();
  NotifyIconMenu(const NotifyIconMenu&) = delete;
  NotifyIconMenu& operator=(const NotifyIconMenu&) = delete;

  platform::Hmenu popup() const { return menu_; }
  // Takes the window's WM_COMMAND for its items (one window at a time);
  // detach gives the window its procedure back.
  void attach(platform::Hwnd hwnd);
  void detach(platform::Hwnd hwnd);

 private:
  NotifyIconMenu(platform::Hmenu menu, std::vector<NotifyIconMenuItem> items,
                 ChooseHandler on_choose);

  platform::Hmenu menu_;
  std::vector<NotifyIconMenuItem> items_;
  ChooseHandler on_choose_;
  platform::Hwnd attached_{};
  platform::WindowProc previous_{};
};

}  // namespace velquist_lib::notify_icon
