#include "src/platform/standin/desktop/popup_menu_model.h"

#include <algorithm>

#include "src/core/utf.h"
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/monospace_layout.h"
#include "src/platform/standin/desktop/window_internals.h"

namespace platform::standin {

core::Json to_json(const ShownPopupMenu& menu) {
  core::Json items = core::Json::array();
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    const PopupMenuItem& item = menu.items[i];
    const bool separator = (item.flags & mf::separator) != 0;
    items.push_back(core::Json{
        {"id", separator ? 0 : item.id},
        {"text", separator ? std::string() : item.text},
        {"separator", separator},
        {"enabled", (item.flags & (mf::grayed | mf::disabled)) == 0},
        {"highlighted", menu.highlighted == i},
        {"rect", rect_json(menu.item_rects[i])},
    });
  }
  return core::Json{{"hwnd", menu.hwnd.value},
                    {"owner", menu.owner.value},
                    {"rect", rect_json(menu.rect)},
                    {"items", std::move(items)}};
}

PopupMenuModel& popup_menu_model(Desktop& desktop) {
  return static_cast<PopupMenuModel&>(
      desktop.module("popup-menus", [](Desktop&) { return std::make_unique<PopupMenuModel>(); }));
}

Hmenu PopupMenuModel::create() {
  std::lock_guard lock(mutex_);
  const std::uintptr_t handle = ++next_;
  menus_[handle] = {};
  return Hmenu{handle};
}

Win32Result<void> PopupMenuModel::append(Hmenu menu, PopupMenuItem item) {
  std::lock_guard lock(mutex_);
  auto found = menus_.find(menu.value);
  if (found == menus_.end()) return win32_fail(error_code::invalid_menu_handle);
  found->second.push_back(std::move(item));
  return {};
}

Win32Result<void> PopupMenuModel::destroy(Hmenu menu) {
  std::lock_guard lock(mutex_);
  if (menus_.erase(menu.value) == 0) return win32_fail(error_code::invalid_menu_handle);
  return {};
}

Win32Result<std::vector<PopupMenuItem>> PopupMenuModel::items(Hmenu menu) const {
  std::lock_guard lock(mutex_);
  auto found = menus_.find(menu.value);
  if (found == menus_.end()) return win32_fail(error_code::invalid_menu_handle);
  return found->second;
}

void PopupMenuModel::shown(const ShownPopupMenu& menu) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(shown_.begin(), shown_.end(),
                            [&](const ShownPopupMenu& known) { return known.hwnd == menu.hwnd; });
  if (found == shown_.end()) {
    shown_.push_back(menu);
  } else {
    *found = menu;
  }
}

void PopupMenuModel::closed(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(shown_, [&](const ShownPopupMenu& menu) { return menu.hwnd == hwnd; });
}

std::vector<ShownPopupMenu> PopupMenuModel::on_screen() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

Size popup_menu_size(const std::vector<PopupMenuItem>& items) {
  const MonospaceLayout layout;
  std::int32_t width = PopupMenuModel::min_width_px;
  std::int32_t height = 2 * PopupMenuModel::padding_px;
  for (const PopupMenuItem& item : items) {
    if ((item.flags & mf::separator) != 0) {
      height += PopupMenuModel::separator_height_px;
      continue;
    }
    height += PopupMenuModel::item_height_px;
    const auto units = static_cast<std::int32_t>(core::utf8_to_utf16(item.text).size());
    width = std::max(width, units * layout.cell_width_px + 2 * PopupMenuModel::text_inset_px);
  }
  return Size{width, height};
}

std::vector<Rect> popup_menu_item_rects(const std::vector<PopupMenuItem>& items, Point origin,
                                        std::int32_t width) {
  std::vector<Rect> rects;
  std::int32_t top = origin.y + PopupMenuModel::padding_px;
  for (const PopupMenuItem& item : items) {
    const std::int32_t height = (item.flags & mf::separator) != 0
                                    ? PopupMenuModel::separator_height_px
                                    : PopupMenuModel::item_height_px;
    rects.push_back(Rect{origin.x + PopupMenuModel::padding_px, top,
                         origin.x + width - PopupMenuModel::padding_px, top + height});
    top += height;
  }
  return rects;
}

}  // namespace platform::standin
