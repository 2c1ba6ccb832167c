#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/notification_area.h"
#include "src/platform/standin/desktop/bgra_image.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

// The taskbar's notification area: the icons the shell holds, each with its
// window, uid, optional GUID, callback message, icon and tooltip, laid out
// right to left at the bottom of the primary monitor. A taskbar restart drops
// every icon and broadcasts "TaskbarCreated" to the top-level windows, as
// Explorer does when it comes back. Icons whose window is destroyed go too.
struct NotifyIconRecord {
  Hwnd hwnd{};
  std::uint32_t uid = 0;
  std::optional<TrayGuid> guid{};
  std::uint32_t callback_message = 0;
  bool has_callback = false;
  IconHandle icon{};
  std::string tooltip{};  // UTF-8
  Rect rect{};
};

core::Json to_json(const NotifyIconRecord& icon);

// The pixels CreateIcon was given, kept with the handle so the taskbar can
// draw the icon: straight (not premultiplied) BGRA, rows top down.
struct IconBitmap {
  BgraImage bgra;
};

// Process-wide, as icon handles are: stored by create_icon, dropped by
// destroy_icon; none for a handle never made or already destroyed. Any thread.
IconHandle store_icon_bitmap(IconBitmap bitmap);
void forget_icon_bitmap(IconHandle icon);
std::shared_ptr<const IconBitmap> icon_bitmap(IconHandle icon);

// Draws each icon's bitmap into its rectangle (scaled to it, nearest pixel,
// blended by its alpha), as the taskbar shows them; `area` is where `out`
// lies on the virtual screen.
void paint_notification_icons(BgraImage& out, Rect area,
                              const std::vector<NotifyIconRecord>& icons);

class NotificationAreaModel final : public DesktopModule {
 public:
  explicit NotificationAreaModel(Desktop& desktop);

  static constexpr std::int32_t icon_size_px = 24;

  Win32Result<void> notify(std::uint32_t message, const NotifyIconData& data);
  HResultResult<Rect> rect_of(const NotifyIconIdentifier& identifier) const;
  std::vector<NotifyIconRecord> icons() const;

  // Explorer ends and comes back: no icon survives, then "TaskbarCreated".
  void restart_taskbar();

  // A person clicks an icon: the cursor moves onto it (physical road), the
  // owner's process gets the foreground right the shell hands over, and the
  // mouse messages arrive as the icon's callback. button: "left", "right",
  // "middle"; action: "click", "double_click", "down", "up".
  core::Status click(Hwnd hwnd, std::uint32_t uid, const std::string& button,
                     const std::string& action);

  void on_window_destroyed(Hwnd hwnd) override;

 private:
  // Places the icons on the primary monitor's taskbar as the display is now.
  void layout_locked() const;

  Desktop& desktop_;
  mutable std::mutex mutex_;
  // Guarded by mutex_; laid out again on each read, since the taskbar
  // follows the primary monitor when the display changes.
  mutable std::vector<NotifyIconRecord> icons_;
};

NotificationAreaModel& notification_area_model(Desktop& desktop);

}  // namespace platform::standin
