#include "src/platform/standin/desktop/notification_area_model.h"

#include <algorithm>
#include <map>

#include "src/core/utf.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

// Where the first icon sits left of the primary monitor's bottom-right corner,
// and how far above its bottom edge: inside the taskbar, outside the work area.
constexpr std::int32_t clock_width_px = 120;
constexpr std::int32_t taskbar_inset_px = 36;

bool same_icon(const NotifyIconRecord& icon, Hwnd hwnd, std::uint32_t uid,
               const std::optional<TrayGuid>& guid) {
  if (guid) return icon.guid == guid;
  return icon.hwnd == hwnd && icon.uid == uid;
}

std::string tooltip_text(const NotifyIconData& data) {
  std::u16string units;
  for (char16_t unit : data.tip) {
    if (unit == 0) break;
    units.push_back(unit);
  }
  return core::utf16_to_utf8_lossy(units);
}

std::optional<TrayGuid> guid_of(const NotifyIconData& data) {
  if ((data.flags & nif::guid) == 0) return std::nullopt;
  return data.guid;
}

std::string guid_text(const TrayGuid& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.data1,
                guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3],
                guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

struct IconTable {
  std::mutex mutex;
  // Guarded by mutex: the live icons' pixels.
  std::map<std::uintptr_t, std::shared_ptr<const IconBitmap>> icons;
  std::uintptr_t next = 0x10000;
};

IconTable& icon_table() {
  static IconTable table;
  return table;
}

std::uint8_t mix(std::uint8_t over, std::uint8_t under, unsigned alpha) {
  return static_cast<std::uint8_t>((over * alpha + under * (255u - alpha) + 127u) / 255u);
}

}  // namespace

IconHandle store_icon_bitmap(IconBitmap bitmap) {
  IconTable& table = icon_table();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = ++table.next;
  table.icons[handle] = std::make_shared<const IconBitmap>(std::move(bitmap));
  return IconHandle{handle};
}

void forget_icon_bitmap(IconHandle icon) {
  IconTable& table = icon_table();
  std::lock_guard lock(table.mutex);
  table.icons.erase(icon.value);
}

std::shared_ptr<const IconBitmap> icon_bitmap(IconHandle icon) {
  IconTable& table = icon_table();
  std::lock_guard lock(table.mutex);
  auto found = table.icons.find(icon.value);
  return found == table.icons.end() ? nullptr : found->second;
}

void paint_notification_icons(BgraImage& out, Rect area,
                              const std::vector<NotifyIconRecord>& icons) {
  for (const NotifyIconRecord& icon : icons) {
    auto bitmap = icon.icon ? icon_bitmap(icon.icon) : nullptr;
    if (!bitmap || bitmap->bgra.empty() || icon.rect.empty()) continue;
    const BgraImage& source = bitmap->bgra;
    const Rect slot = icon.rect;
    const Rect visible = intersect_rects(slot, area);
    for (int y = visible.top; y < visible.bottom; ++y) {
      const int from_y = (y - slot.top) * source.height / slot.height();
      std::uint8_t* row = out.row(y - area.top);
      for (int x = visible.left; x < visible.right; ++x) {
        const int from_x = (x - slot.left) * source.width / slot.width();
        const std::uint8_t* pixel = source.row(from_y) + static_cast<std::size_t>(from_x) * 4;
        std::uint8_t* target = row + static_cast<std::size_t>(x - area.left) * 4;
        const unsigned alpha = pixel[3];
        for (int channel = 0; channel < 3; ++channel)
          target[channel] = mix(pixel[channel], target[channel], alpha);
      }
    }
  }
}

core::Json to_json(const NotifyIconRecord& icon) {
  core::Json out{{"hwnd", icon.hwnd.value},
                 {"uid", icon.uid},
                 {"guid", icon.guid ? core::Json(guid_text(*icon.guid)) : core::Json()},
                 {"tooltip", icon.tooltip},
                 {"has_icon", static_cast<bool>(icon.icon)},
                 {"rect",
                  {{"left", icon.rect.left},
                   {"top", icon.rect.top},
                   {"right", icon.rect.right},
                   {"bottom", icon.rect.bottom}}}};
  return out;
}

NotificationAreaModel::NotificationAreaModel(Desktop& desktop) : desktop_(desktop) {}

NotificationAreaModel& notification_area_model(Desktop& desktop) {
  return static_cast<NotificationAreaModel&>(desktop.module(
      "notification-area", [](Desktop& d) { return std::make_unique<NotificationAreaModel>(d); }));
}

Win32Result<void> NotificationAreaModel::notify(std::uint32_t message, const NotifyIconData& data) {
  if (!desktop_.window_info(data.hwnd)) return win32_fail(error_code::invalid_window_handle);
  const std::optional<TrayGuid> guid = guid_of(data);
  std::lock_guard lock(mutex_);
  auto found = std::find_if(icons_.begin(), icons_.end(), [&](const NotifyIconRecord& icon) {
    return same_icon(icon, data.hwnd, data.uid, guid);
  });
  if (message == nim::delete_) {
    if (found == icons_.end()) return win32_fail(error_code::invalid_parameter);
    icons_.erase(found);
    layout_locked();
    return {};
  }
  if (message == nim::add && found != icons_.end())
    return win32_fail(error_code::invalid_parameter);
  if (message == nim::modify && found == icons_.end())
    return win32_fail(error_code::invalid_parameter);
  if (message != nim::add && message != nim::modify)
    return win32_fail(error_code::invalid_parameter);
  if (found == icons_.end()) {
    icons_.push_back(NotifyIconRecord{data.hwnd, data.uid, guid});
    found = icons_.end() - 1;
  }
  if (data.flags & nif::message) {
    found->callback_message = data.callback_message;
    found->has_callback = true;
  }
  if (data.flags & nif::icon) found->icon = data.icon;
  if (data.flags & nif::tip) found->tooltip = tooltip_text(data);
  layout_locked();
  return {};
}

HResultResult<Rect> NotificationAreaModel::rect_of(const NotifyIconIdentifier& identifier) const {
  std::lock_guard lock(mutex_);
  layout_locked();
  for (const auto& icon : icons_) {
    if (same_icon(icon, identifier.hwnd, identifier.uid, identifier.guid)) return icon.rect;
  }
  return std::unexpected(hresult::e_fail);
}

std::vector<NotifyIconRecord> NotificationAreaModel::icons() const {
  std::lock_guard lock(mutex_);
  layout_locked();
  return icons_;
}

void NotificationAreaModel::layout_locked() const {
  Rect screen{0, 0, 1920, 1080};
  for (const auto& monitor : desktop_.monitors()) {
    if (monitor.primary) screen = monitor.rect;
  }
  std::int32_t right = screen.right - clock_width_px;
  const std::int32_t top = screen.bottom - taskbar_inset_px;
  for (auto& icon : icons_) {
    icon.rect = Rect{right - icon_size_px, top, right, top + icon_size_px};
    right -= icon_size_px;
  }
}

void NotificationAreaModel::restart_taskbar() {
  {
    std::lock_guard lock(mutex_);
    icons_.clear();
  }
  const std::uint32_t created = register_window_message(taskbar_created_message_name);
  for (const auto& window : desktop_.windows()) {
    if (window.parent || window.message_only) continue;
    (void)post_message(window.hwnd, created, 0, 0);
  }
}

core::Status NotificationAreaModel::click(Hwnd hwnd, std::uint32_t uid, const std::string& button,
                                          const std::string& action) {
  std::optional<NotifyIconRecord> target;
  {
    std::lock_guard lock(mutex_);
    layout_locked();
    for (const auto& icon : icons_) {
      if (icon.hwnd == hwnd && icon.uid == uid) target = icon;
    }
  }
  if (!target) return core::fail("no such notification-area icon");
  std::uint32_t down = wm::lbuttondown;
  if (button == "right") {
    down = wm::rbuttondown;
  } else if (button == "middle") {
    down = wm::mbuttondown;
  } else if (button != "left") {
    return core::fail("missing or invalid argument \"button\"");
  }
  const std::uint32_t up = down + 1;
  const std::uint32_t double_click = down + 2;
  std::vector<std::uint32_t> messages;
  if (action == "click") {
    messages = {down, up};
  } else if (action == "double_click") {
    messages = {down, up, double_click, up};
  } else if (action == "down") {
    messages = {down};
  } else if (action == "up") {
    messages = {up};
  } else {
    return core::fail("missing or invalid argument \"action\"");
  }

  const Point centre{(target->rect.left + target->rect.right) / 2,
                     (target->rect.top + target->rect.bottom) / 2};
  const Point at = get_cursor_pos().value_or(Point{});
  desktop_.inject_mouse(MouseInput{centre.x - at.x, centre.y - at.y, 0, mouseeventf::move, 0, 0});
  // The shell lets the icon's program come forward after a click on it.
  if (auto window = desktop_.window_info(hwnd)) {
    DesktopState& state = desktop_.state();
    std::lock_guard lock(state.mutex);
    state.last_input_process = window->process_id;
  }
  if (!target->has_callback) return {};
  for (std::uint32_t message : messages) {
    if (!post_message(hwnd, target->callback_message, uid, message))
      return core::fail("the icon's window is gone");
  }
  return {};
}

void NotificationAreaModel::on_window_destroyed(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(icons_, [&](const NotifyIconRecord& icon) { return icon.hwnd == hwnd; });
  layout_locked();
}

}  // namespace platform::standin
