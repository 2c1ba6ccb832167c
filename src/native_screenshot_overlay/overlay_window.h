#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/core/poison_mutex.h"
#include "src/native_screenshot_overlay/overlay_records.h"
#include "src/platform/canvas.h"
#include "src/platform/windowing.h"

// What the overlay thread's windows share: the session's state behind one
// lock, and one record per window with its frozen pixels and back buffer.
// Everything here runs on the overlay thread.
namespace velquist_lib::native_screenshot_overlay {

inline constexpr std::uint32_t overlay_repaint_message = 0x8014;  // WM_APP + 0x14

struct NativeOverlayFields {
  std::optional<core::OneshotSender<NativeOverlayResult>> result_sender;
  std::optional<NativeOverlayResult> result_slot;
  std::chrono::steady_clock::time_point thread_start;
  std::vector<CapturedMonitor> monitors;
  std::vector<platform::Hwnd> windows;  // window i shows monitor i
  std::shared_ptr<std::atomic<std::uint8_t>> progress;
  std::uint64_t session_id = 0;
  std::uint64_t active_monitor = 0;
  std::optional<PhysicalRect> selection;
  std::optional<platform::Point> anchor;
  bool dragging = false;
  bool drag_moved = false;
  bool button_gate = false;  // the left button was down when the thread began
  bool finished = false;
  bool first_paint_logged = false;
  bool first_paint_completed_logged = false;
  std::uint8_t slow_paint_log_count = 0;
};

struct NativeOverlayState {
  // Guards every field; never held across a call that can enter a window procedure.
  core::PoisonMutex<NativeOverlayFields> fields;
};

struct OverlayBackBuffer {
  platform::Hdc dc;
  platform::Hgdiobj bitmap;
  platform::Hgdiobj previous;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct NativeOverlayWindow {
  CapturedMonitor monitor;
  std::shared_ptr<NativeOverlayState> state;
  std::vector<std::uint8_t> bgra;  // the frozen image, R and B swapped, alpha 255
  std::optional<OverlayBackBuffer> back_buffer;
  std::optional<platform::Size> dirty;
  std::optional<bool> back_buffer_reused;
  std::uint16_t gdi_failures = 0;
  bool back_buffer_failure_logged = false;
  bool bitblt_failure_logged = false;
};

struct NativeOverlayWindowVisibility {
  std::uint64_t monitor = 0;
  std::optional<bool> visible;
  std::optional<bool> cloaked;
  std::optional<bool> rect_matches;
  bool topmost = false;
  bool foreground = false;
};

NativeOverlayWindowVisibility query_overlay_window_visibility(std::uint64_t session,
                                                              platform::Hwnd window,
                                                              const CapturedMonitor& monitor,
                                                              bool log);
// "Some(true)", "Some(false)" or "None".
std::string optional_text(const std::optional<bool>& value);

// Keeps the first outcome, destroys every window and ends the loop.
void finish_native_overlay(NativeOverlayState& state, NativeOverlayResult outcome);
std::uint64_t overlay_input_elapsed_ms(NativeOverlayState& state);

platform::LResult native_screenshot_overlay_wnd_proc(platform::Hwnd window, std::uint32_t message,
                                                     platform::WParam wparam,
                                                     platform::LParam lparam);
platform::LResult paint_native_screenshot_overlay(platform::Hwnd window,
                                                  NativeOverlayWindow& overlay);
void release_back_buffer(NativeOverlayWindow& overlay);

}  // namespace velquist_lib::native_screenshot_overlay
