#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/platform/standin/desktop/bgra_image.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

class CanvasModel;
class ForeignApps;

// The pixels of the stand-in desktop: each monitor has a BGRA buffer (its
// wallpaper, which tests may paint), and a capture composes the visible
// top-level windows over them in z-order. A window whose affinity is
// WDA_EXCLUDEFROMCAPTURE is left out, one with WDA_MONITOR shows black,
// a layered window shows its last UpdateLayeredWindow bitmap, a foreign
// application's window its document, a window that painted through the
// canvas port its surface, a window whose content comes from
// outside the model (the program's own pages) that content in its client
// area, any other window its class background. A window region clips what
// the window shows to its rectangles. The notification area's icons are
// drawn as the taskbar shows them: over ordinary windows, under topmost ones.
class ScreenModel final : public DesktopModule {
 public:
  explicit ScreenModel(Desktop& desktop);

  static constexpr std::uint32_t wallpaper_argb = 0xFF2F5D8Au;

  // Runs `paint` on monitor `index`'s buffer (sized to the monitor); false
  // when there is no such monitor.
  bool paint_monitor(std::size_t index, const std::function<void(BgraImage&)>& paint);
  // What a capture of `area` (virtual-screen pixels) sees; with `as_seen`,
  // what the monitors show a person, windows excluded from capture included.
  // The picture is written into `storage` when it holds it (else into the
  // model's spare memory, or new memory).
  BgraImage compose(Rect area, bool as_seen = false, std::vector<std::uint8_t> storage = {});
  // Hands a composed picture's pixels back once read, so the next capture
  // writes into memory already mapped instead of faulting in megabytes anew.
  void recycle(BgraImage&& image);

  // What a window shows in its client area when the model does not draw it:
  // an image of any size (fitted to the client rect), or none for the class
  // background. Called during a capture, with no model lock held; the image
  // is shared, not copied, since a page's picture is kept between captures.
  using ClientContentSource =
      std::function<std::shared_ptr<const BgraImage>(const WindowInfo& window)>;
  void set_client_content_source(ClientContentSource source);
  // What that source gives for the window now (as a capture that found the
  // window shown asks it); none without a source.
  std::shared_ptr<const BgraImage> client_content(const WindowInfo& window);

 private:
  void sync_buffers_locked(const std::vector<MonitorSpec>& monitors);
  // The monitors' own pixels of `area`, black where no monitor lies.
  BgraImage monitor_pixels_locked(Rect area, std::vector<std::uint8_t> storage);
  // One visible window over what lies beneath it (its region not applied).
  // A `glass` window (the DWM frame over its whole client, no backdrop) has
  // no background of its own: its page's transparent pixels show what lies
  // beneath.
  static void paint_window(BgraImage& out, const WindowInfo& window, Rect area, ForeignApps* apps,
                           CanvasModel* canvas, const ClientContentSource& content, bool glass);

  Desktop& desktop_;
  // Guards buffers_; never held while asking the desktop for windows.
  std::mutex mutex_;
  std::vector<BgraImage> buffers_;
  std::vector<Rect> buffer_rects_;
  ClientContentSource content_;  // guarded by mutex_
  // One picture's pixels handed back, reused by the next composition.
  std::vector<std::uint8_t> spare_;  // guarded by mutex_
};

ScreenModel& screen_model(Desktop& desktop);

}  // namespace platform::standin
