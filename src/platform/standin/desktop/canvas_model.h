#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/platform/canvas.h"
#include "src/platform/standin/desktop/bgra_image.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

// What the windows of the model painted through the canvas port: a surface
// of client-area pixels per window, the device contexts and the GDI objects.
// The screen shows a window's surface over its class background.
class CanvasModel final : public DesktopModule {
 public:
  struct Object {
    enum class Kind { bitmap, pen, brush } kind = Kind::bitmap;
    std::shared_ptr<BgraImage> bitmap;  // bitmaps
    ColorRef color = 0;                 // pens and brushes
    std::int32_t width = 1;             // pens
  };
  struct SavedState {
    std::optional<Rect> clip;
    std::uintptr_t pen = 0;
    std::uintptr_t brush = 0;
    std::uintptr_t bitmap = 0;
  };
  struct DcRecord {
    Hwnd window{};              // a window's paint DC; none for a memory DC
    std::uintptr_t bitmap = 0;  // a memory DC's selected bitmap
    std::uintptr_t pen = 0;
    std::uintptr_t brush = 0;
    std::optional<Rect> clip;  // logical coordinates
    std::vector<SavedState> saved;
    Point position{};
  };

  void on_window_destroyed(Hwnd hwnd) override;

  // The paint DC of hwnd, its surface sized to `client` (kept while the size holds).
  Hdc window_dc(Hwnd hwnd, Size client);
  // Paints hwnd's surface with its top-left corner at `at` (coordinates of
  // `out`); false when the window never painted.
  bool paint_surface(Hwnd hwnd, BgraImage& out, Point at);
  // True once hwnd has a surface to paint.
  bool has_surface(Hwnd hwnd);

  // Guards everything below; the port's calls take it for their whole work.
  std::mutex mutex;
  std::map<std::uintptr_t, DcRecord> dcs;
  std::map<std::uintptr_t, Object> objects;
  std::map<std::uintptr_t, std::shared_ptr<BgraImage>> surfaces;  // by window
  std::map<std::uintptr_t, std::uintptr_t> window_dcs;            // window -> DC
  std::uintptr_t next_handle = 0x5000;

  // The image a DC draws into, or null (a memory DC without a bitmap).
  BgraImage* target_locked(const DcRecord& dc);
};

CanvasModel& canvas_model(Desktop& desktop);

}  // namespace platform::standin
