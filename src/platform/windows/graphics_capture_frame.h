#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/platform/capture.h"
#include "src/platform/windows/graphics_capture_device.h"

// The FrameArrived delegate of one capture: it takes the next frame from
// the pool on the system's thread, copies only the crop from the GPU and
// sends the pixels, or the failure, to the waiting capture thread.
namespace platform::windows {

struct CapturedFrameMessage {
  std::chrono::steady_clock::time_point handler_start;
  core::Result<MonitorFrame, GraphicsCaptureError> outcome =
      std::unexpected(GraphicsCaptureError{});
  std::vector<GraphicsCaptureStage> stages;  // "frame_acquire", "gpu_readback"
};

// One message at most is kept: the first one.
class FrameChannel {
 public:
  void send(CapturedFrameMessage message);
  void sender_gone();
  // The first message; none when the limit passed or every sender is gone
  // (`disconnected` then says which).
  std::optional<CapturedFrameMessage> receive(std::chrono::steady_clock::time_point deadline,
                                              bool& disconnected);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<CapturedFrameMessage> message_;
  bool sender_gone_ = false;
};

struct FrameTarget {
  Rect monitor;  // virtual-screen physical pixels
  Rect crop;     // inside it
  // The first frame's pixels are written into it (the caller's kept memory).
  std::vector<std::uint8_t> storage;
};

// A new handler with one reference, which the caller releases once the
// frame pool took its own.
graphics_capture_com::FrameArrivedHandler* make_frame_handler(
    std::shared_ptr<FrameChannel> channel, std::shared_ptr<SharedD3dDevice> device,
    FrameTarget target);

// Packs mapped rows of BGRA into RGBA with opaque alpha, dropping the row
// padding, into `into`'s memory; one of three fixed texts when the layout
// does not hold.
core::Result<std::vector<std::uint8_t>, std::string> copy_mapped_rows_to_rgba(
    const std::vector<std::uint8_t>& mapped, std::uint32_t width, std::uint32_t height,
    std::uint32_t row_pitch, std::vector<std::uint8_t> into = {});

}  // namespace platform::windows
