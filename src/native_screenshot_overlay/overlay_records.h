#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/core/channel.h"
#include "src/core/json.h"
#include "src/image_codec/rgba_image.h"
#include "src/native_screenshot_overlay/overlay_signal.h"

// The records the screenshot overlay's thread is started with and answers
// with: the frozen monitors, readiness, the outcome and the start-up progress.
namespace velquist_lib::native_screenshot_overlay {

// Physical pixels of the virtual screen.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  auto operator<=>(const PhysicalRect&) const = default;
};
core::Json to_json(const PhysicalRect& rect);

// One frozen monitor; index is its place in the session's lists.
struct CapturedMonitor {
  std::uint64_t index = 0;
  double scale_factor = 1.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CapturedMonitor&) const = default;
};

// Shared read-only by the session, the overlay and the completion.
using SharedRgbaImage = std::shared_ptr<const image_codec::RgbaImage>;

enum class NativeOverlayProgress : std::uint8_t {
  spawn_requested = 0,
  thread_started = 1,
  class_registered = 2,
  windows_created = 3,
  show_requested = 4,
  visibility_snapshot = 5,
  ready_sent = 6,
  first_paint_started = 7,
  first_paint_completed = 8,
};
// The label of a stored value; above 8 reads as spawn_requested.
std::string_view native_overlay_progress_label(std::uint8_t value);
// Raises the byte to value unless it is already higher.
void raise_native_overlay_progress(std::atomic<std::uint8_t>& progress,
                                   NativeOverlayProgress value);

struct NativeOverlayReadyOk {};
struct NativeOverlayReadyCancelled {};
struct NativeOverlayReadyFailed {
  std::string message;
};
using NativeOverlayReady =
    std::variant<NativeOverlayReadyOk, NativeOverlayReadyCancelled, NativeOverlayReadyFailed>;

struct NativeOverlaySubmit {
  PhysicalRect rect;
  std::uint64_t input_ms = 0;
};
struct NativeOverlayCancel {
  std::uint64_t input_ms = 0;
};
struct NativeOverlayFailed {
  std::string message;
  std::uint64_t input_ms = 0;
};
using NativeOverlayResult =
    std::variant<NativeOverlaySubmit, NativeOverlayCancel, NativeOverlayFailed>;

struct NativeOverlayLaunch {
  std::vector<CapturedMonitor> monitors;
  std::vector<SharedRgbaImage> images;
  std::uint64_t session_id = 0;
  std::uint64_t active_monitor = 0;
  NativeOverlaySignalHandle flags;
  core::OneshotSender<NativeOverlayReady> ready;
  core::OneshotSender<NativeOverlayResult> result;
};

// "native-screenshot-overlay-" and the session id.
std::string native_overlay_thread_name(std::uint64_t session_id);

}  // namespace velquist_lib::native_screenshot_overlay
