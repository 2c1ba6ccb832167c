#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/desktop_types.h"

// Pixels of the screen as a capture sees them: visible windows composed in
// z-order, windows excluded from capture left out, layered windows as their
// last bitmap. Windows: a GDI grab (GetDC of the screen, a top-down 32-bit DIB
// section, BitBlt with SRCCOPY | CAPTUREBLT); the stand-in: the desktop model.
namespace platform {

// BitBlt raster operations the grab uses.
namespace rop {
inline constexpr std::uint32_t srccopy = 0x00CC0020;
inline constexpr std::uint32_t captureblt = 0x40000000;
}  // namespace rop

// Top-down BGRA, four bytes a pixel, rows without padding. The alpha byte of
// a screen grab is whatever the screen holds (usually 255).
struct ScreenPixels {
  Size size;
  std::vector<std::uint8_t> bgra;
};

// The GDI step a grab failed in; `dib_section_buffer` is a section made
// without its pixel memory, `rect` an empty rectangle refused before any call.
enum class ScreenGrabStep : std::uint8_t {
  rect,
  get_dc,
  create_compatible_dc,
  create_dib_section,
  dib_section_buffer,
  select_object,
  bit_blt,
};

struct ScreenGrabError {
  ScreenGrabStep step = ScreenGrabStep::bit_blt;
  std::uint32_t code = 0;  // the step's last error; never 0
  auto operator<=>(const ScreenGrabError&) const = default;
};

// Grabs `rect` (virtual-screen physical pixels; parts off every monitor read
// black). Fails with the GDI step that failed (GetDC, CreateCompatibleDC,
// CreateDIBSection, SelectObject or BitBlt) and its last error, or
// invalid_handle when the call set none. Blocking; any thread.
core::Result<ScreenPixels, ScreenGrabError> grab_screen_rect(const Rect& rect);

// One frame of one monitor through Windows Graphics Capture on Direct3D 11,
// with the mouse cursor left out and, where the system allows it, without
// the capture border; the crop is copied from the GPU, never the whole
// monitor. One process-wide gate serialises every call (a second caller
// waits); the Direct3D device is shared between calls and made anew when it
// was lost or a frame did not arrive within one second. Every step is
// reported back for the caller's stage log, since the port itself logs
// nothing. The stand-in composes the frame from the desktop model as the
// screen shows it (windows excluded from capture absent), with each
// system call's failure scriptable under the call's operation text.

enum class GraphicsCapturePhase : std::uint8_t {
  capability = 0,
  session_setup = 1,
  cursor_exclusion = 2,
  frame_delivery = 3,
  crop_readback = 4,
};

// The stable failure codes; `graphics_capture_error_code_name` gives the text
// ("wgc_frame_timed_out", ...) and `graphics_capture_phase_of` the phase.
enum class GraphicsCaptureErrorCode : std::uint8_t {
  wgc_support_query_failed,
  wgc_cursor_exclusion_query_failed,
  wgc_cursor_exclusion_unsupported,
  wgc_capture_gate_lock_failed,
  wgc_ro_initialize_failed,
  wgc_monitor_geometry_overflow,
  wgc_monitor_handle_unavailable,
  wgc_item_factory_unavailable,
  wgc_monitor_item_create_failed,
  wgc_item_size_unavailable,
  wgc_item_size_mismatch,
  wgc_d3d_device_cache_lock_failed,
  wgc_d3d_device_create_failed,
  wgc_d3d_device_missing,
  wgc_d3d_context_missing,
  wgc_dxgi_device_unavailable,
  wgc_winrt_device_create_failed,
  wgc_winrt_device_unavailable,
  wgc_frame_pool_create_failed,
  wgc_session_create_failed,
  wgc_frame_handler_register_failed,
  wgc_cursor_exclusion_set_failed,
  wgc_cursor_exclusion_readback_failed,
  wgc_cursor_exclusion_not_applied,
  wgc_start_capture_failed,
  wgc_frame_timed_out,
  wgc_frame_channel_disconnected,
  wgc_frame_pool_missing,
  wgc_frame_acquire_failed,
  wgc_frame_size_unavailable,
  wgc_frame_size_mismatch,
  wgc_crop_invalid,
  wgc_frame_surface_unavailable,
  wgc_frame_dxgi_access_unavailable,
  wgc_frame_texture_unavailable,
  wgc_frame_format_unsupported,
  wgc_staging_texture_create_failed,
  wgc_staging_texture_missing,
  wgc_source_resource_unavailable,
  wgc_staging_resource_unavailable,
  wgc_d3d_context_lock_failed,
  wgc_staging_map_failed,
  wgc_mapped_buffer_invalid,
  wgc_rgba_image_invalid,
};

std::string_view graphics_capture_error_code_name(GraphicsCaptureErrorCode code);
GraphicsCapturePhase graphics_capture_phase_of(GraphicsCaptureErrorCode code);

struct GraphicsCaptureError {
  // For a failed system call: its operation text, " failed: " and the error
  // text ("<description> (0x80070005)"); else the fixed text of the code.
  std::string message;
  std::optional<HResult> hresult;
  GraphicsCaptureErrorCode code = GraphicsCaptureErrorCode::wgc_frame_timed_out;
  GraphicsCapturePhase phase = GraphicsCapturePhase::frame_delivery;
};

// A failed system call: "<operation> failed: <description> (0x........)".
GraphicsCaptureError graphics_capture_call_error(GraphicsCaptureErrorCode code,
                                                 std::string_view operation, HResult hresult);
// A failure the program detects itself: no HRESULT.
GraphicsCaptureError graphics_capture_detected_error(GraphicsCaptureErrorCode code,
                                                     std::string message);

enum class D3dDeviceCacheOutcome : std::uint8_t { hit = 0, miss = 1, recreated = 2 };
std::string_view d3d_device_cache_outcome_name(D3dDeviceCacheOutcome outcome);

// Why the capture border stayed (the capture goes on regardless).
struct CaptureBorderUnavailable {
  std::string_view stage;   // "support_query", "access_check", "access_initialization", ...
  std::string_view reason;  // "windows_api_failed", "property_unsupported", "denied_by_user", ...
  std::optional<std::int32_t> access_status;
  std::optional<HResult> hresult;
  std::optional<HResult> cleanup_hresult;
};

// The reason a capability access status refuses with: 0 "denied_by_system",
// 1 "capability_not_declared", 2 "denied_by_user", 3 "user_prompt_required",
// any other but 4 (allowed) "unknown_access_status".
std::string_view capture_access_status_reason(std::int32_t status);

// The border step's outcome as its log line writes it: "Ok(())", or
// "Err(CaptureBorderUnavailable { stage: \"...\", reason: \"...\", access_status:
// Some(2), hresult: None, cleanup_hresult: None })".
std::string capture_border_debug_text(const std::optional<CaptureBorderUnavailable>& border);

// How one step of the sequence ended, in the order the steps ran: the stage
// names "winrt_apartment_init", "capability_check", "capture_item_create",
// "d3d_native_device_acquire", "d3d_winrt_device_wrap", "wgc_session_create",
// "cursor_exclusion", "start_capture", "frame_acquire", "gpu_readback".
struct GraphicsCaptureStage {
  std::string_view name;
  std::optional<GraphicsCaptureErrorCode> failure;
  std::chrono::milliseconds duration{0};
};

// The borderless access request's own report ("border_access_request").
struct BorderAccessRequestReport {
  std::optional<std::int32_t> access_status;  // completed with this status
  std::string_view unavailable_reason;        // otherwise
  std::chrono::milliseconds duration{0};
};

struct MonitorFrameRequest {
  Rect monitor;  // the matched monitor, virtual-screen physical pixels
  Rect crop;     // inside it, same coordinates
};

struct MonitorFrame {
  std::uint32_t width = 0;  // the crop's size
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // sRGB, top row first, no padding
  bool cursor_capture_enabled = false;
};

// Everything one call did, successful or not, for the caller's logs.
struct MonitorFrameCapture {
  core::Result<MonitorFrame, GraphicsCaptureError> frame = std::unexpected(GraphicsCaptureError{});
  std::vector<GraphicsCaptureStage> stages;
  std::optional<D3dDeviceCacheOutcome> device;  // after a successful device acquisition
  std::optional<BorderAccessRequestReport> border_access;
  // The border step's outcome and how long it took; absent when the
  // sequence ended before it.
  std::optional<std::optional<CaptureBorderUnavailable>> border;
  std::chrono::milliseconds border_duration{0};
  // The wait for the first frame: from the start call to the frame's arrival.
  std::optional<std::chrono::milliseconds> first_frame_wait;
  // The shared device was dropped after this call ("frame_timed_out", "unusable").
  std::string_view device_invalidated;
};

// `storage`: memory the frame's pixels are written into (a caller's buffer
// kept from an earlier frame, grown when the crop needs more), so a picture
// of a size seen before faults in no new pages.
MonitorFrameCapture capture_monitor_frame(const MonitorFrameRequest& request,
                                          std::vector<std::uint8_t> storage = {});

}  // namespace platform
