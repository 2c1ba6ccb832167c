#include "src/notify_icon/notify_icon_menu.h"

#include <algorithm>
#include <utility>

namespace velquist_lib::notify_icon {

NotifyIconMenu::NotifyIconMenu(platform::Hmenu menu, std::vector<NotifyIconMenuItem> items,
                               ChooseHandler on_choose)
    : menu_(menu), items_(std::move(items)), on_choose_(std::move(on_choose)) {}

NotifyIconResult<std::shared_ptr<NotifyIconMenu>> NotifyIconMenu::create(
    std::vector<NotifyIconMenuItem> items, ChooseHandler on_choose) {
  auto menu = platform::create_popup_menu();
  if (!menu) return std::unexpected(os_error(menu.error()));
  // Owned from here, so a failed append leaves nothing behind.
  std::shared_ptr<NotifyIconMenu> made(
      new NotifyIconMenu(*menu, std::move(items), std::move(on_choose)));
  for (const NotifyIconMenuItem& item : made->items_) {
    std::uint32_t flags = item.separator ? platform::mf::separator : platform::mf::string;
    if (!item.enabled) flags |= platform::mf::grayed;
    if (auto appended = platform::append_menu(*menu, flags, item.id, item.text); !appended)
      return std::unexpected(os_error(appended.error()));
  }
  return made;
}

NotifyIconMenu::~NotifyIconMenu() {
  if (attached_) detach(attached_);
  (void)platform::destroy_menu(menu_);
}

void NotifyIconMenu::attach(platform::Hwnd hwnd) {
  if (attached_) detach(attached_);
  auto previous = platform::set_window_proc(
      hwnd,
      [this](platform::Hwnd window, std::uint32_t message, platform::WParam wparam,
             platform::LParam lparam) -> platform::LResult {
        if (message == platform::wm::command) {
          const std::uintptr_t id = wparam & 0xFFFF;
          const bool ours = std::any_of(items_.begin(), items_.end(), [&](const auto& item) {
            return !item.separator && item.enabled && item.id == id;
          });
          if (ours) {
            if (on_choose_) on_choose_(id);
            return 0;
          }
        }
        return platform::call_window_proc(previous_, window, message, wparam, lparam);
      });
  if (!previous) return;
  previous_ = std::move(*previous);
  attached_ = hwnd;
}

void NotifyIconMenu::detach(platform::Hwnd hwnd) {
  if (attached_ != hwnd) return;
  if (platform::is_window(hwnd)) (void)platform::set_window_proc(hwnd, previous_);
  attached_ = {};
  previous_ = {};
}

}  // namespace velquist_lib::notify_icon
