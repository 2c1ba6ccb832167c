#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/popup_menu.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

struct PopupMenuItem {
  std::uint32_t flags = 0;  // mf::
  std::uintptr_t id = 0;
  std::string text{};  // UTF-8
};

// A menu on the screen: its window, owner and where each item was drawn.
struct ShownPopupMenu {
  Hwnd hwnd{};
  Hwnd owner{};
  Rect rect{};
  std::vector<PopupMenuItem> items{};
  std::vector<Rect> item_rects{};  // screen
  std::optional<std::size_t> highlighted{};
};

core::Json to_json(const ShownPopupMenu& menu);

// The popup menus the programs made, and the ones tracked on the screen now.
// A shown menu is a topmost window of class "#32768" whose pixels are its
// items, so a capture sees it and the model's mouse clicks it.
class PopupMenuModel final : public DesktopModule {
 public:
  static constexpr std::int32_t item_height_px = 32;
  static constexpr std::int32_t separator_height_px = 9;
  static constexpr std::int32_t padding_px = 4;
  static constexpr std::int32_t text_inset_px = 28;
  static constexpr std::int32_t min_width_px = 160;

  Hmenu create();
  Win32Result<void> append(Hmenu menu, PopupMenuItem item);
  Win32Result<void> destroy(Hmenu menu);
  Win32Result<std::vector<PopupMenuItem>> items(Hmenu menu) const;

  void shown(const ShownPopupMenu& menu);
  void closed(Hwnd hwnd);
  std::vector<ShownPopupMenu> on_screen() const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::uintptr_t, std::vector<PopupMenuItem>> menus_;
  std::uintptr_t next_ = 0x20000;
  std::vector<ShownPopupMenu> shown_;
};

PopupMenuModel& popup_menu_model(Desktop& desktop);

// The menu's items laid out top down from origin (its top-left, screen).
std::vector<Rect> popup_menu_item_rects(const std::vector<PopupMenuItem>& items, Point origin,
                                        std::int32_t width);
// The size the menu window takes for its items.
Size popup_menu_size(const std::vector<PopupMenuItem>& items);

}  // namespace platform::standin
