/*
 * Lists the monitors and captures one of them as an RGBA image together with a record of its
 * index, size, position and scale. A capture goes through three platform calls in turn, monitor
 * info, frame and DPI, and the first that fails ends it with its own message. The image is shared
 * by pointer, so passing it on copies no pixels.
 */
#include "src/native_screenshot_overlay/monitor_capture.h"

#include <chrono>

#include "src/native_screenshot_overlay/overlay_log.h"
#include "src/platform/capture.h"

namespace velquist_lib::native_screenshot_overlay {

namespace rl = runtime_logging;

namespace {

std::string win32_text(std::uint32_t code) {
  // Wraps the plain Win32 code as an HRESULT, so these errors print in the same hex form as the
  // DPI failure.
  return platform::hresult_hex(platform::hresult_from_win32(code));
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

}  // namespace

core::Result<std::vector<platform::Hmonitor>> enumerate_screenshot_monitors() {
  auto monitors = platform::enum_display_monitors();
  if (!monitors)
    return core::fail("wgc monitor enumeration failed: " + win32_text(monitors.error().code));
  return *monitors;
}

core::Result<CapturedMonitorImage> capture_screenshot_monitor(platform::Hmonitor monitor,
                                                              std::uint64_t index) {
  const auto start = std::chrono::steady_clock::now();
  auto info = platform::get_monitor_info(monitor);
  if (!info) return core::fail("wgc capture failed: " + win32_text(info.error().code));
  const platform::Rect rect = info->monitor;
  auto captured = platform::capture_monitor_frame(platform::MonitorFrameRequest{rect, rect});
  if (!captured.frame) return core::fail("wgc capture failed: " + captured.frame.error().message);
  // Taken before the DPI query so that the logged capture time covers only the steps up to the
  // frame.
  const std::uint64_t capture_ms = ms_since(start);
  auto dpi = platform::get_dpi_for_monitor(monitor);
  if (!dpi) return core::fail("wgc scale_factor failed: " + platform::hresult_hex(dpi.error()));
  // 96 DPI is a scale of 1, so 144 gives 1.5.
  const float scale = static_cast<float>(*dpi) / 96.0F;
  auto image = std::make_shared<image_codec::RgbaImage>();
  image->width = captured.frame->width;
  image->height = captured.frame->height;
  image->pixels = std::move(captured.frame->rgba);
  // The size is the frame's and the position the monitor's; crop_native_composite later requires
  // the record's size to equal the image's.
  CapturedMonitor record{
      index, static_cast<double>(scale), image->width, image->height, rect.left, rect.top};
  log_screenshot_line(rl::SemanticLogKind::step, screenshot_target,
                      "[ocr-timing] capture_monitor[{}]: {}x{} dpi={} pos=({}, {}) | capture={}ms "
                      "save=0ms total={}ms",
                      index, record.width, record.height, scale, record.x, record.y, capture_ms,
                      ms_since(start));
  return CapturedMonitorImage{record, std::move(image)};
}

}  // namespace velquist_lib::native_screenshot_overlay
