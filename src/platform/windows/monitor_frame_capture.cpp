#include <windows.h>
#include <roapi.h>

#include <chrono>
#include <mutex>

#include "src/platform/capture.h"
#include "src/platform/windows/graphics_capture_border.h"
#include "src/platform/windows/graphics_capture_frame.h"

// One frame of one monitor through Windows Graphics Capture: the apartment,
// the capability checks, the capture item, the shared device, the pool and
// session, the cursor exclusion, the border, the FrameArrived handler, the
// one-second wait and the clean-up, in that order.
namespace platform {

namespace {

namespace gc = windows::graphics_capture_com;
namespace wc = windows::winrt_com;
using wc::Ref;
using Code = GraphicsCaptureErrorCode;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds first_frame_timeout{1000};

std::mutex capture_gate;

std::chrono::milliseconds since(Clock::time_point start) {
  const auto now = Clock::now();
  if (now < start) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

std::unexpected<GraphicsCaptureError> call_failed(Code code, std::string_view operation,
                                                  HRESULT result) {
  return std::unexpected(
      graphics_capture_call_error(code, operation, static_cast<HResult>(result)));
}

// Every object one capture holds, released in the order the clean-up needs.
struct Capture {
  Ref<gc::CaptureItem> item;
  std::shared_ptr<windows::SharedD3dDevice> device;
  Ref<wc::Inspectable> winrt_device;
  Ref<gc::FramePool> pool;
  Ref<gc::CaptureSession> session;
  std::optional<std::int64_t> frame_arrived_token;

  // Failures here are ignored: every step runs.
  void close_session() {
    if (pool && frame_arrived_token)
      (void)pool->remove_frame_arrived(*std::exchange(frame_arrived_token, std::nullopt));
    for (wc::Unknown* closable :
         {static_cast<wc::Unknown*>(session.get()), static_cast<wc::Unknown*>(pool.get())}) {
      if (closable == nullptr) continue;
      Ref<wc::Closable> close;
      if (SUCCEEDED(wc::cast(closable, wc::iid_closable, close))) (void)close->close();
    }
    session.reset();
    pool.reset();
  }

  ~Capture() {
    close_session();
    winrt_device.reset();
    device.reset();
    item.reset();
  }
};

class Sequence {
 public:
  explicit Sequence(MonitorFrameCapture& out) : out_(out) {}

  // Runs one named step; its failure ends the sequence.
  template <class Step>
  bool stage(std::string_view name, Step step) {
    const auto start = Clock::now();
    core::Result<void, GraphicsCaptureError> done = step();
    out_.stages.push_back(GraphicsCaptureStage{
        name, done ? std::nullopt : std::optional(done.error().code), since(start)});
    if (!done) out_.frame = std::unexpected(std::move(done).error());
    return done.has_value();
  }

  bool fail(GraphicsCaptureError error) {
    out_.frame = std::unexpected(std::move(error));
    return false;
  }

 private:
  MonitorFrameCapture& out_;
};

core::Result<void, GraphicsCaptureError> check_capability() {
  Ref<gc::CaptureSessionStatics> statics;
  HRESULT result = wc::activation_factory(L"Windows.Graphics.Capture.GraphicsCaptureSession",
                                          gc::iid_capture_session_statics, statics.put_void());
  boolean supported = 0;
  if (SUCCEEDED(result)) result = statics->is_supported(&supported);
  if (FAILED(result))
    return call_failed(Code::wgc_support_query_failed, "GraphicsCaptureSession::IsSupported",
                       result);
  bool cursor_property = false;
  result = windows::capture_session_property_present(L"IsCursorCaptureEnabled", cursor_property);
  if (FAILED(result)) {
    return call_failed(Code::wgc_cursor_exclusion_query_failed,
                       "ApiInformation::IsPropertyPresent(IsCursorCaptureEnabled)", result);
  }
  if (!supported || !cursor_property) {
    return std::unexpected(graphics_capture_detected_error(
        Code::wgc_cursor_exclusion_unsupported,
        "Windows Graphics Capture cannot guarantee cursor exclusion on this system"));
  }
  return {};
}

core::Result<void, GraphicsCaptureError> create_item(const Rect& monitor, Capture& capture) {
  const std::int64_t right = static_cast<std::int64_t>(monitor.left) + monitor.width();
  const std::int64_t bottom = static_cast<std::int64_t>(monitor.top) + monitor.height();
  if (right >= 2147483648LL) {
    return std::unexpected(graphics_capture_detected_error(
        Code::wgc_monitor_geometry_overflow, "monitor right edge exceeds Win32 coordinate range"));
  }
  if (bottom >= 2147483648LL) {
    return std::unexpected(graphics_capture_detected_error(
        Code::wgc_monitor_geometry_overflow, "monitor bottom edge exceeds Win32 coordinate range"));
  }
  const RECT bounds{monitor.left, monitor.top, static_cast<LONG>(right), static_cast<LONG>(bottom)};
  HMONITOR handle = MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL);
  if (handle == nullptr || handle == reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(-1))) {
    return std::unexpected(graphics_capture_detected_error(
        Code::wgc_monitor_handle_unavailable, "no HMONITOR matched the cursor display bounds"));
  }
  Ref<gc::CaptureItemInterop> interop;
  HRESULT result = wc::activation_factory(L"Windows.Graphics.Capture.GraphicsCaptureItem",
                                          gc::iid_capture_item_interop, interop.put_void());
  if (FAILED(result))
    return call_failed(Code::wgc_item_factory_unavailable, "GraphicsCaptureItem factory", result);
  result = interop->create_for_monitor(handle, gc::iid_capture_item, capture.item.put_void());
  if (FAILED(result) || !capture.item) {
    return call_failed(Code::wgc_monitor_item_create_failed,
                       "IGraphicsCaptureItemInterop::CreateForMonitor",
                       FAILED(result) ? result : 0);
  }
  return {};
}

core::Result<void, GraphicsCaptureError> wrap_device(Capture& capture) {
  Ref<wc::Unknown> dxgi;
  HRESULT result = wc::cast(capture.device->device.get(), gc::iid_dxgi_device, dxgi);
  if (FAILED(result))
    return call_failed(Code::wgc_dxgi_device_unavailable, "ID3D11Device::cast<IDXGIDevice>",
                       result);
  windows::CreateWinRtDevice create = windows::create_winrt_device_entry();
  Ref<wc::Inspectable> inspectable;
  result = create == nullptr ? HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)
                             : create(dxgi.get(), inspectable.put());
  if (SUCCEEDED(result) && !inspectable) result = 0;
  if (FAILED(result) || !inspectable) {
    return call_failed(Code::wgc_winrt_device_create_failed, "CreateDirect3D11DeviceFromDXGIDevice",
                       result);
  }
  result = wc::cast(inspectable.get(), gc::iid_direct3d_device, capture.winrt_device);
  if (FAILED(result))
    return call_failed(Code::wgc_winrt_device_unavailable, "IInspectable::cast<IDirect3DDevice>",
                       result);
  return {};
}

core::Result<void, GraphicsCaptureError> create_pool_and_session(Capture& capture,
                                                                 gc::SizeInt32 size) {
  Ref<gc::FramePoolStatics2> statics;
  HRESULT result = wc::activation_factory(L"Windows.Graphics.Capture.Direct3D11CaptureFramePool",
                                          gc::iid_frame_pool_statics2, statics.put_void());
  if (SUCCEEDED(result)) {
    result = statics->create_free_threaded(capture.winrt_device.get(),
                                           static_cast<std::int32_t>(gc::format_b8g8r8a8_unorm), 1,
                                           size, capture.pool.put());
    if (SUCCEEDED(result) && !capture.pool) result = 0;
  }
  if (FAILED(result) || !capture.pool) {
    return call_failed(Code::wgc_frame_pool_create_failed,
                       "Direct3D11CaptureFramePool::CreateFreeThreaded", result);
  }
  result = capture.pool->create_capture_session(capture.item.get(), capture.session.put());
  if (FAILED(result) || !capture.session) {
    capture.close_session();
    return call_failed(Code::wgc_session_create_failed,
                       "Direct3D11CaptureFramePool::CreateCaptureSession",
                       FAILED(result) ? result : 0);
  }
  return {};
}

core::Result<void, GraphicsCaptureError> disable_cursor(Capture& capture, bool& enabled) {
  Ref<gc::CaptureSession2> session2;
  HRESULT result = wc::cast(capture.session.get(), gc::iid_capture_session2, session2);
  if (SUCCEEDED(result)) result = session2->put_is_cursor_capture_enabled(0);
  if (FAILED(result)) {
    return call_failed(Code::wgc_cursor_exclusion_set_failed,
                       "GraphicsCaptureSession::SetIsCursorCaptureEnabled(false)", result);
  }
  boolean read = 1;
  if (result = session2->get_is_cursor_capture_enabled(&read); FAILED(result)) {
    return call_failed(Code::wgc_cursor_exclusion_readback_failed,
                       "GraphicsCaptureSession::IsCursorCaptureEnabled", result);
  }
  enabled = read != 0;
  if (enabled) {
    return std::unexpected(
        graphics_capture_detected_error(Code::wgc_cursor_exclusion_not_applied,
                                        "Windows Graphics Capture kept cursor capture enabled"));
  }
  return {};
}

// The apartment for the call; left once every object of the call is gone.
class ApartmentScope {
 public:
  HRESULT enter() {
    const HRESULT result = RoInitialize(RO_INIT_MULTITHREADED);
    entered_ = SUCCEEDED(result);
    return result;
  }
  ~ApartmentScope() {
    if (entered_) RoUninitialize();
  }

 private:
  bool entered_ = false;
};

void run_capture(const MonitorFrameRequest& request, std::vector<std::uint8_t> storage,
                 MonitorFrameCapture& out, Capture& capture) {
  Sequence run(out);
  if (!run.stage("capability_check", check_capability)) return;
  if (!run.stage("capture_item_create", [&] { return create_item(request.monitor, capture); }))
    return;
  gc::SizeInt32 size{};
  if (HRESULT result = capture.item->get_size(&size); FAILED(result)) {
    run.fail(graphics_capture_call_error(Code::wgc_item_size_unavailable,
                                         "GraphicsCaptureItem::Size", result));
    return;
  }
  if (size.width != request.monitor.width() || size.height != request.monitor.height()) {
    run.fail(graphics_capture_detected_error(
        Code::wgc_item_size_mismatch,
        "capture item is " + std::to_string(size.width) + "x" + std::to_string(size.height) +
            " but the matched monitor is " + std::to_string(request.monitor.width()) + "x" +
            std::to_string(request.monitor.height())));
    return;
  }
  if (!run.stage("d3d_native_device_acquire", [&]() -> core::Result<void, GraphicsCaptureError> {
        auto acquired = TRY(windows::acquire_shared_d3d_device());
        capture.device = std::move(acquired.device);
        out.device = acquired.outcome;
        return {};
      })) {
    return;
  }
  if (!run.stage("d3d_winrt_device_wrap", [&] { return wrap_device(capture); })) return;
  if (!run.stage("wgc_session_create", [&] { return create_pool_and_session(capture, size); }))
    return;
  bool cursor_enabled = true;
  if (!run.stage("cursor_exclusion", [&] { return disable_cursor(capture, cursor_enabled); }))
    return;
  const auto border_start = Clock::now();
  out.border = windows::configure_capture_border(*capture.session.get(), out.border_access);
  out.border_duration = since(border_start);
  auto channel = std::make_shared<windows::FrameChannel>();
  {
    Ref<gc::FrameArrivedHandler> handler(windows::make_frame_handler(
        channel, capture.device,
        windows::FrameTarget{request.monitor, request.crop, std::move(storage)}));
    std::int64_t token = 0;
    if (HRESULT result = capture.pool->add_frame_arrived(handler.get(), &token); FAILED(result)) {
      run.fail(graphics_capture_call_error(Code::wgc_frame_handler_register_failed,
                                           "Direct3D11CaptureFramePool::FrameArrived", result));
      return;
    }
    capture.frame_arrived_token = token;
  }
  const auto wait_start = Clock::now();
  if (!run.stage("start_capture", [&]() -> core::Result<void, GraphicsCaptureError> {
        if (HRESULT result = capture.session->start_capture(); FAILED(result)) {
          return call_failed(Code::wgc_start_capture_failed, "GraphicsCaptureSession::StartCapture",
                             result);
        }
        return {};
      })) {
    return;
  }
  bool disconnected = false;
  std::optional<windows::CapturedFrameMessage> message =
      channel->receive(Clock::now() + first_frame_timeout, disconnected);
  if (!message) {
    const Code code =
        disconnected ? Code::wgc_frame_channel_disconnected : Code::wgc_frame_timed_out;
    if (!disconnected) {
      windows::invalidate_shared_d3d_device(capture.device);
      out.device_invalidated = "frame_timed_out";
    }
    out.stages.push_back(GraphicsCaptureStage{"first_frame_wait", code, since(wait_start)});
    run.fail(graphics_capture_detected_error(
        code, disconnected ? "Windows Graphics Capture frame callback disconnected"
                           : "Windows Graphics Capture did not deliver a frame before timeout"));
    return;
  }
  out.first_frame_wait = message->handler_start < wait_start
                             ? std::chrono::milliseconds(0)
                             : std::chrono::duration_cast<std::chrono::milliseconds>(
                                   message->handler_start - wait_start);
  for (GraphicsCaptureStage& stage : message->stages) out.stages.push_back(stage);
  if (!message->outcome) {
    const bool lost = message->outcome.error().code == Code::wgc_d3d_context_lock_failed ||
                      FAILED(capture.device->device->get_device_removed_reason());
    if (lost) out.device_invalidated = "unusable";
    run.fail(std::move(message->outcome).error());
    return;
  }
  message->outcome->cursor_capture_enabled = cursor_enabled;
  out.frame = std::move(*message->outcome);
}

}  // namespace

MonitorFrameCapture capture_monitor_frame(const MonitorFrameRequest& request,
                                          std::vector<std::uint8_t> storage) {
  MonitorFrameCapture out;
  std::lock_guard gate(capture_gate);
  ApartmentScope apartment;
  Sequence run(out);
  if (!run.stage("winrt_apartment_init", [&]() -> core::Result<void, GraphicsCaptureError> {
        if (HRESULT result = apartment.enter(); FAILED(result)) {
          return call_failed(Code::wgc_ro_initialize_failed, "RoInitialize", result);
        }
        return {};
      })) {
    return out;
  }
  Capture capture;  // released before the apartment is left
  run_capture(request, std::move(storage), out, capture);
  return out;
}

}  // namespace platform
