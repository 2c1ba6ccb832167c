#include "src/platform/capture.h"

#include <mutex>

#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/standin/port_faults.h"

namespace platform {

core::Result<ScreenPixels, ScreenGrabError> grab_screen_rect(const Rect& rect) {
  std::shared_ptr<standin::Desktop> desktop = standin::current_desktop();
  if (rect.empty())
    return std::unexpected(ScreenGrabError{ScreenGrabStep::rect, error_code::invalid_parameter});
  // Each GDI step can be scripted to fail, as the real sequence can; a null
  // DIB section object stands for a section made without its pixel memory.
  struct Step {
    const char* name;
    ScreenGrabStep step;
  };
  for (const Step& step : {Step{"GetDC", ScreenGrabStep::get_dc},
                           Step{"CreateCompatibleDC", ScreenGrabStep::create_compatible_dc},
                           Step{"CreateDIBSection", ScreenGrabStep::create_dib_section},
                           Step{"SelectObject", ScreenGrabStep::select_object},
                           Step{"BitBlt", ScreenGrabStep::bit_blt}}) {
    std::optional<standin::Fault> fault = desktop->faults().take(step.name);
    if (fault && fault->mode == standin::FaultMode::fail)
      return std::unexpected(ScreenGrabError{step.step, fault->code});
    if (fault && fault->mode == standin::FaultMode::null_object) {
      const ScreenGrabStep null_step = step.step == ScreenGrabStep::create_dib_section
                                           ? ScreenGrabStep::dib_section_buffer
                                           : step.step;
      return std::unexpected(ScreenGrabError{null_step, error_code::invalid_handle});
    }
  }
  standin::BgraImage image = standin::screen_model(*desktop).compose(rect);
  ScreenPixels pixels;
  pixels.size = Size{image.width, image.height};
  pixels.bgra = std::move(image.pixels);
  return pixels;
}

namespace {

using Clock = std::chrono::steady_clock;

// HRESULT_FROM_WIN32(ERROR_INVALID_MONITOR_HANDLE), what a bad monitor gives.
constexpr HResult invalid_monitor_handle = static_cast<HResult>(0x800705B5u);
// Windows 10 2004, the first build with IsCursorCaptureEnabled.
constexpr std::uint32_t cursor_exclusion_build = 19041;
constexpr std::chrono::milliseconds first_frame_timeout{1000};
// How long the borderless access request is waited for.
constexpr std::chrono::milliseconds access_wait{1000};

// The shared device as the stand-in models it: present or not.
std::mutex device_mutex;
bool device_cached = false;  // guarded by device_mutex

std::mutex capture_gate;

using standin::current_fault;

// A scripted failure of a system call, or none. A null object is a success
// without an object: HRESULT 0 (E_POINTER for an interface cast).
std::optional<HResult> call_failure(std::string_view call) {
  std::optional<standin::Fault> fault = current_fault(call);
  if (!fault) return std::nullopt;
  if (fault->mode == standin::FaultMode::fail) return static_cast<HResult>(fault->code);
  if (fault->mode == standin::FaultMode::null_object) {
    return call.find("cast<") != std::string_view::npos ? hresult::e_pointer : 0;
  }
  return std::nullopt;
}

class Sequence {
 public:
  explicit Sequence(MonitorFrameCapture& out) : out_(out) {}

  // Runs one named step; its failure ends the sequence.
  template <class Step>
  bool stage(std::string_view name, Step step) {
    const auto start = Clock::now();
    std::optional<GraphicsCaptureError> failed = step();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    out_.stages.push_back(
        GraphicsCaptureStage{name, failed ? std::optional(failed->code) : std::nullopt, took});
    if (failed) out_.frame = std::unexpected(std::move(*failed));
    return !failed;
  }

  bool fail(GraphicsCaptureError error) {
    out_.frame = std::unexpected(std::move(error));
    return false;
  }

 private:
  MonitorFrameCapture& out_;
};

std::optional<GraphicsCaptureError> call(std::string_view operation,
                                         GraphicsCaptureErrorCode code) {
  if (auto hr = call_failure(operation)) return graphics_capture_call_error(code, operation, *hr);
  return std::nullopt;
}

// A status a test scripts for a capability check or the access request: the
// fault's code is the status's bits; none: allowed (4).
std::int32_t scripted_status(std::string_view call) {
  std::optional<standin::Fault> fault = current_fault(call);
  return fault ? static_cast<std::int32_t>(fault->code) : 4;
}

// Cancelling the access request: its HRESULT when the cancel fails.
std::optional<HResult> cancel_access_request() {
  return call_failure("IAsyncInfo::Cancel");
}

// The border step as Windows runs it, each call scriptable: a failure by its
// name, a refusing status by "<call>.status", the request's completion time
// by "GraphicsCaptureAccess::RequestAccessAsync.latency" with the milliseconds
// as its code (no time passes: the latency is compared with the wait), and a
// completion handler let go without a call by a null object on
// "GraphicsCaptureAccess::RequestAccessAsync.Completed".
std::optional<CaptureBorderUnavailable> configure_border(MonitorFrameCapture& out) {
  using B = CaptureBorderUnavailable;
  constexpr std::int32_t allowed = 4;
  if (auto hr = call_failure("ApiInformation::IsPropertyPresent(IsBorderRequired)")) {
    if (*hr == 0) return B{"support_query", "property_unsupported", {}, {}, {}};
    return B{"support_query", "windows_api_failed", {}, *hr, {}};
  }
  if (auto hr = call_failure("AppCapability::CheckAccess"))
    return B{"access_check", "windows_api_failed", {}, *hr, {}};
  if (const std::int32_t status = scripted_status("AppCapability::CheckAccess.status");
      status != allowed) {
    return B{"access_check", capture_access_status_reason(status), status, {}, {}};
  }
  const auto start = Clock::now();
  auto report = [&](std::optional<std::int32_t> status, std::string_view reason) {
    out.border_access = BorderAccessRequestReport{
        status, reason,
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
  };
  auto unavailable = [&](B border) {
    report(std::nullopt, border.reason);
    return border;
  };
  std::optional<standin::Fault> request =
      current_fault("GraphicsCaptureAccess::RequestAccessAsync");
  if (request && request->mode == standin::FaultMode::fail) {
    return unavailable(
        B{"access_initialization", "windows_api_failed", {}, standin::fault_hresult(*request), {}});
  }
  if (auto hr = call_failure("IAsyncOperation::put_Completed")) {
    return unavailable(
        B{"completion_registration", "windows_api_failed", {}, *hr, cancel_access_request()});
  }
  if (std::optional<standin::Fault> latency =
          current_fault("GraphicsCaptureAccess::RequestAccessAsync.latency");
      latency && std::chrono::milliseconds(latency->code) >= access_wait) {
    return unavailable(
        B{"access_initialization", "initialization_timed_out", {}, {}, cancel_access_request()});
  }
  if (std::optional<standin::Fault> completed =
          current_fault("GraphicsCaptureAccess::RequestAccessAsync.Completed");
      completed && completed->mode == standin::FaultMode::null_object) {
    return unavailable(
        B{"access_initialization", "completion_disconnected", {}, {}, cancel_access_request()});
  }
  if (auto hr = call_failure("IAsyncOperation::GetResults"))
    return unavailable(B{"access_initialization", "windows_api_failed", {}, *hr, {}});
  const std::int32_t status = scripted_status("GraphicsCaptureAccess::RequestAccessAsync.status");
  report(status, {});
  if (status != allowed)
    return B{"access_initialization", capture_access_status_reason(status), status, {}, {}};
  if (auto hr = call_failure("GraphicsCaptureSession::IsBorderRequired")) {
    return B{"border_setting", "windows_api_failed", {}, *hr, {}};
  }
  return std::nullopt;
}

}  // namespace

MonitorFrameCapture capture_monitor_frame(const MonitorFrameRequest& request,
                                          std::vector<std::uint8_t> storage) {
  MonitorFrameCapture out;
  std::lock_guard gate(capture_gate);
  std::shared_ptr<standin::Desktop> desktop = standin::current_desktop();
  Sequence run(out);
  using Code = GraphicsCaptureErrorCode;
  if (!run.stage("winrt_apartment_init",
                 [] { return call("RoInitialize", Code::wgc_ro_initialize_failed); })) {
    return out;
  }
  const bool capable = run.stage("capability_check", [&]() -> std::optional<GraphicsCaptureError> {
    if (auto e = call("GraphicsCaptureSession::IsSupported", Code::wgc_support_query_failed))
      return e;
    if (auto hr = call_failure("ApiInformation::IsPropertyPresent(IsCursorCaptureEnabled)");
        hr && *hr != 0) {
      return graphics_capture_call_error(
          Code::wgc_cursor_exclusion_query_failed,
          "ApiInformation::IsPropertyPresent(IsCursorCaptureEnabled)", *hr);
    } else if (hr || desktop->os_version().value_or(standin::OsVersionSpec{}).build <
                         cursor_exclusion_build) {
      return graphics_capture_detected_error(
          Code::wgc_cursor_exclusion_unsupported,
          "Windows Graphics Capture cannot guarantee cursor exclusion on this system");
    }
    return std::nullopt;
  });
  if (!capable) return out;
  std::optional<Rect> item;
  const bool made_item =
      run.stage("capture_item_create", [&]() -> std::optional<GraphicsCaptureError> {
        for (const standin::MonitorSpec& monitor : desktop->monitors()) {
          if (intersect_rects(monitor.rect, request.monitor) == request.monitor)
            item = monitor.rect;
        }
        if (!item) {
          return graphics_capture_detected_error(Code::wgc_monitor_handle_unavailable,
                                                 "no HMONITOR matched the cursor display bounds");
        }
        if (auto e = call("GraphicsCaptureItem factory", Code::wgc_item_factory_unavailable))
          return e;
        if (auto e = call("IGraphicsCaptureItemInterop::CreateForMonitor",
                          Code::wgc_monitor_item_create_failed))
          return e;
        return std::nullopt;
      });
  if (!made_item) return out;
  if (auto e = call("GraphicsCaptureItem::Size", Code::wgc_item_size_unavailable)) {
    run.fail(*e);
    return out;
  }
  if (item->width() != request.monitor.width() || item->height() != request.monitor.height()) {
    run.fail(graphics_capture_detected_error(
        Code::wgc_item_size_mismatch,
        "capture item is " + std::to_string(item->width()) + "x" + std::to_string(item->height()) +
            " but the matched monitor is " + std::to_string(request.monitor.width()) + "x" +
            std::to_string(request.monitor.height())));
    return out;
  }
  const bool device =
      run.stage("d3d_native_device_acquire", [&]() -> std::optional<GraphicsCaptureError> {
        std::lock_guard lock(device_mutex);
        D3dDeviceCacheOutcome outcome = D3dDeviceCacheOutcome::miss;
        if (device_cached) {
          if (!call_failure("ID3D11Device::GetDeviceRemovedReason")) {
            out.device = D3dDeviceCacheOutcome::hit;
            return std::nullopt;
          }
          device_cached = false;
          outcome = D3dDeviceCacheOutcome::recreated;
        }
        if (auto e = call("D3D11CreateDevice", Code::wgc_d3d_device_create_failed)) return e;
        device_cached = true;
        out.device = outcome;
        return std::nullopt;
      });
  if (!device) return out;
  if (!run.stage("d3d_winrt_device_wrap", [] {
        if (auto e = call("ID3D11Device::cast<IDXGIDevice>", Code::wgc_dxgi_device_unavailable))
          return e;
        return call("CreateDirect3D11DeviceFromDXGIDevice", Code::wgc_winrt_device_create_failed);
      })) {
    return out;
  }
  if (!run.stage("wgc_session_create", [] {
        if (auto e = call("Direct3D11CaptureFramePool::CreateFreeThreaded",
                          Code::wgc_frame_pool_create_failed))
          return e;
        return call("Direct3D11CaptureFramePool::CreateCaptureSession",
                    Code::wgc_session_create_failed);
      })) {
    return out;
  }
  if (!run.stage("cursor_exclusion", []() -> std::optional<GraphicsCaptureError> {
        if (auto e = call("GraphicsCaptureSession::SetIsCursorCaptureEnabled(false)",
                          Code::wgc_cursor_exclusion_set_failed)) {
          return e;
        }
        if (auto hr = call_failure("GraphicsCaptureSession::IsCursorCaptureEnabled")) {
          if (*hr == 0) {
            return graphics_capture_detected_error(
                Code::wgc_cursor_exclusion_not_applied,
                "Windows Graphics Capture kept cursor capture enabled");
          }
          return graphics_capture_call_error(Code::wgc_cursor_exclusion_readback_failed,
                                             "GraphicsCaptureSession::IsCursorCaptureEnabled", *hr);
        }
        return std::nullopt;
      })) {
    return out;
  }
  const auto border_start = Clock::now();
  out.border = configure_border(out);
  out.border_duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - border_start);
  if (auto e = call("Direct3D11CaptureFramePool::FrameArrived",
                    Code::wgc_frame_handler_register_failed)) {
    {
      run.fail(*e);
      return out;
    }
  }
  if (!run.stage("start_capture", [] {
        return call("GraphicsCaptureSession::StartCapture", Code::wgc_start_capture_failed);
      })) {
    return out;
  }
  // The frame: a scripted delay is its latency; a failure is a frame that never comes.
  const auto wait_start = Clock::now();
  std::optional<standin::Fault> arrival = current_fault("FrameArrived");
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wait_start);
  if ((arrival && arrival->mode == standin::FaultMode::fail) || waited >= first_frame_timeout) {
    {
      std::lock_guard lock(device_mutex);
      device_cached = false;
    }
    out.device_invalidated = "frame_timed_out";
    out.stages.push_back(
        GraphicsCaptureStage{"first_frame_wait", Code::wgc_frame_timed_out, waited});
    run.fail(graphics_capture_detected_error(
        Code::wgc_frame_timed_out,
        "Windows Graphics Capture did not deliver a frame before timeout"));
    return out;
  }
  out.first_frame_wait = waited;
  if (!run.stage("frame_acquire", [] {
        return call("Direct3D11CaptureFramePool::TryGetNextFrame", Code::wgc_frame_acquire_failed);
      })) {
    return out;
  }
  MonitorFrame frame;
  const bool read = run.stage("gpu_readback", [&]() -> std::optional<GraphicsCaptureError> {
    if (auto e = call("ID3D11DeviceContext::Map", Code::wgc_staging_map_failed)) return e;
    standin::BgraImage image =
        standin::screen_model(*desktop).compose(request.crop, false, std::move(storage));
    frame.width = static_cast<std::uint32_t>(image.width);
    frame.height = static_cast<std::uint32_t>(image.height);
    frame.rgba = std::move(image.pixels);
    for (std::size_t i = 0; i + 3 < frame.rgba.size(); i += 4)
      std::swap(frame.rgba[i], frame.rgba[i + 2]);
    return std::nullopt;
  });
  if (!read) return out;
  out.frame = std::move(frame);
  return out;
}

}  // namespace platform
