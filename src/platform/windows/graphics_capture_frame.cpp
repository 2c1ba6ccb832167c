#include "src/platform/windows/graphics_capture_frame.h"

#include <cstring>

#include "src/platform/windows/agile_handler.h"

namespace platform::windows {

namespace gc = graphics_capture_com;
using winrt_com::Ref;
using Code = GraphicsCaptureErrorCode;
using Clock = std::chrono::steady_clock;

void FrameChannel::send(CapturedFrameMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (message_) return;
    message_ = std::move(message);
  }
  arrived_.notify_all();
}

void FrameChannel::sender_gone() {
  {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
  }
  arrived_.notify_all();
}

std::optional<CapturedFrameMessage> FrameChannel::receive(Clock::time_point deadline,
                                                          bool& disconnected) {
  std::unique_lock lock(mutex_);
  arrived_.wait_until(lock, deadline, [&] { return message_.has_value() || sender_gone_; });
  disconnected = !message_ && sender_gone_;
  if (!message_) return std::nullopt;
  return std::move(message_);
}

core::Result<std::vector<std::uint8_t>, std::string> copy_mapped_rows_to_rgba(
    const std::vector<std::uint8_t>& mapped, std::uint32_t width, std::uint32_t height,
    std::uint32_t row_pitch, std::vector<std::uint8_t> into) {
  if (width > 0x3FFFFFFFu) return std::unexpected(std::string("capture row size overflow"));
  const std::uint32_t row_bytes = width * 4;
  if (row_pitch < row_bytes)
    return std::unexpected(std::string("capture row pitch is smaller than its pixel width"));
  if (mapped.size() < static_cast<std::uint64_t>(row_pitch) * height) {
    return std::unexpected(std::string("capture buffer is shorter than its declared row layout"));
  }
  std::vector<std::uint8_t> rgba = std::move(into);
  rgba.clear();
  rgba.reserve(static_cast<std::size_t>(row_bytes) * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* source = mapped.data() + static_cast<std::size_t>(row) * row_pitch;
    for (std::uint32_t x = 0; x < width; ++x, source += 4) {
      rgba.push_back(source[2]);
      rgba.push_back(source[1]);
      rgba.push_back(source[0]);
      rgba.push_back(255);
    }
  }
  return rgba;
}

namespace {

std::chrono::milliseconds since(Clock::time_point start) {
  const auto now = Clock::now();
  if (now < start) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

class FrameHandler final
    : public AgileHandler<FrameHandler, gc::FrameArrivedHandler, gc::iid_frame_arrived_handler> {
 public:
  FrameHandler(std::shared_ptr<FrameChannel> channel, std::shared_ptr<SharedD3dDevice> device,
               FrameTarget target)
      : channel_(std::move(channel)), device_(std::move(device)), target_(std::move(target)) {}

  HRESULT __stdcall invoke(gc::FramePool* sender, winrt_com::Inspectable*) override {
    CapturedFrameMessage message;
    message.handler_start = Clock::now();
    message.outcome = acquire(sender, message.stages);
    if (!message.outcome) {
      const bool lost = message.outcome.error().code == Code::wgc_d3d_context_lock_failed ||
                        FAILED(device_->device->get_device_removed_reason());
      if (lost) invalidate_shared_d3d_device(device_);
    }
    channel_->send(std::move(message));
    return S_OK;
  }

 private:
  friend AgileHandler;
  ~FrameHandler() { channel_->sender_gone(); }

  core::Result<MonitorFrame, GraphicsCaptureError> acquire(
      gc::FramePool* pool, std::vector<GraphicsCaptureStage>& stages) {
    const auto fail_stage = [&](std::string_view stage, Clock::time_point start,
                                GraphicsCaptureError error) {
      stages.push_back(GraphicsCaptureStage{stage, error.code, since(start)});
      return std::unexpected(std::move(error));
    };
    const auto acquire_start = Clock::now();
    if (pool == nullptr) {
      return fail_stage(
          "frame_acquire", acquire_start,
          graphics_capture_detected_error(Code::wgc_frame_pool_missing,
                                          "FrameArrived did not provide its frame pool"));
    }
    Ref<gc::CaptureFrame> frame;
    HRESULT result = pool->try_get_next_frame(frame.put());
    if (FAILED(result) || !frame) {
      return fail_stage("frame_acquire", acquire_start,
                        graphics_capture_call_error(Code::wgc_frame_acquire_failed,
                                                    "Direct3D11CaptureFramePool::TryGetNextFrame",
                                                    FAILED(result) ? result : 0));
    }
    gc::SizeInt32 size{};
    if (result = frame->get_content_size(&size); FAILED(result)) {
      return fail_stage("frame_acquire", acquire_start,
                        graphics_capture_call_error(Code::wgc_frame_size_unavailable,
                                                    "Direct3D11CaptureFrame::ContentSize", result));
    }
    if (size.width != target_.monitor.width() || size.height != target_.monitor.height()) {
      return fail_stage("frame_acquire", acquire_start,
                        graphics_capture_detected_error(
                            Code::wgc_frame_size_mismatch,
                            "captured frame is " + size_text(size.width, size.height) +
                                " but the matched monitor is " +
                                size_text(target_.monitor.width(), target_.monitor.height())));
    }
    stages.push_back(GraphicsCaptureStage{"frame_acquire", std::nullopt, since(acquire_start)});
    const auto readback_start = Clock::now();
    auto pixels = read_crop(*frame);
    if (!pixels) return fail_stage("gpu_readback", readback_start, std::move(pixels).error());
    stages.push_back(GraphicsCaptureStage{"gpu_readback", std::nullopt, since(readback_start)});
    return pixels;
  }

  core::Result<MonitorFrame, GraphicsCaptureError> read_crop(gc::CaptureFrame& frame) {
    Ref<winrt_com::Inspectable> surface;
    HRESULT result = frame.get_surface(surface.put());
    if (FAILED(result) || !surface) {
      return std::unexpected(graphics_capture_call_error(Code::wgc_frame_surface_unavailable,
                                                         "Direct3D11CaptureFrame::Surface",
                                                         FAILED(result) ? result : 0));
    }
    Ref<gc::DxgiInterfaceAccess> access;
    if (result = winrt_com::cast(surface.get(), gc::iid_dxgi_interface_access, access);
        FAILED(result)) {
      return std::unexpected(graphics_capture_call_error(
          Code::wgc_frame_dxgi_access_unavailable,
          "IDirect3DSurface::cast<IDirect3DDxgiInterfaceAccess>", result));
    }
    Ref<gc::D3d11Texture2d> texture;
    result = access->get_interface(gc::iid_d3d11_texture2d, texture.put_void());
    if (FAILED(result) || !texture) {
      return std::unexpected(
          graphics_capture_call_error(Code::wgc_frame_texture_unavailable,
                                      "IDirect3DDxgiInterfaceAccess::GetInterface<ID3D11Texture2D>",
                                      FAILED(result) ? result : 0));
    }
    gc::Texture2dDesc desc{};
    texture->get_desc(&desc);
    if (desc.format != gc::format_b8g8r8a8_unorm) {
      return std::unexpected(graphics_capture_detected_error(
          Code::wgc_frame_format_unsupported,
          "unexpected WGC surface format " + std::to_string(desc.format)));
    }
    const std::int64_t local_x =
        static_cast<std::int64_t>(target_.crop.left) - target_.monitor.left;
    const std::int64_t local_y = static_cast<std::int64_t>(target_.crop.top) - target_.monitor.top;
    if (local_x < 0) {
      return std::unexpected(graphics_capture_detected_error(
          Code::wgc_crop_invalid, "cursor crop has a negative display-local x coordinate"));
    }
    if (local_y < 0) {
      return std::unexpected(graphics_capture_detected_error(
          Code::wgc_crop_invalid, "cursor crop has a negative display-local y coordinate"));
    }
    const auto width = static_cast<std::uint32_t>(target_.crop.width());
    const auto height = static_cast<std::uint32_t>(target_.crop.height());
    const gc::Box box{static_cast<std::uint32_t>(local_x),
                      static_cast<std::uint32_t>(local_y),
                      0,
                      static_cast<std::uint32_t>(local_x) + width,
                      static_cast<std::uint32_t>(local_y) + height,
                      1};
    const gc::Texture2dDesc staging_desc{width,
                                         height,
                                         1,
                                         1,
                                         gc::format_b8g8r8a8_unorm,
                                         1,
                                         0,
                                         gc::usage_staging,
                                         0,
                                         gc::cpu_access_read,
                                         0};
    Ref<gc::D3d11Texture2d> staging;
    if (result = device_->device->create_texture2d(&staging_desc, nullptr, staging.put());
        FAILED(result)) {
      return std::unexpected(graphics_capture_call_error(Code::wgc_staging_texture_create_failed,
                                                         "ID3D11Device::CreateTexture2D", result));
    }
    if (!staging) {
      return std::unexpected(graphics_capture_detected_error(
          Code::wgc_staging_texture_missing, "CreateTexture2D returned no staging texture"));
    }
    Ref<gc::D3d11Resource> source;
    if (result = winrt_com::cast(texture.get(), gc::iid_d3d11_resource, source); FAILED(result)) {
      return std::unexpected(graphics_capture_call_error(
          Code::wgc_source_resource_unavailable, "ID3D11Texture2D::cast<ID3D11Resource>", result));
    }
    Ref<gc::D3d11Resource> target;
    if (result = winrt_com::cast(staging.get(), gc::iid_d3d11_resource, target); FAILED(result)) {
      return std::unexpected(graphics_capture_call_error(
          Code::wgc_staging_resource_unavailable, "ID3D11Texture2D::cast<ID3D11Resource>", result));
    }
    std::vector<std::uint8_t> mapped_bytes;
    std::uint32_t row_pitch = 0;
    {
      std::lock_guard lock(device_->context_lock);
      gc::D3d11DeviceContext& context = *device_->context.get();
      context.copy_subresource_region(target.get(), 0, 0, 0, 0, source.get(), 0, &box);
      gc::MappedSubresource mapped{};
      if (result = context.map(target.get(), 0, gc::map_read, 0, &mapped); FAILED(result)) {
        return std::unexpected(graphics_capture_call_error(Code::wgc_staging_map_failed,
                                                           "ID3D11DeviceContext::Map", result));
      }
      row_pitch = mapped.row_pitch;
      const std::size_t length = static_cast<std::size_t>(row_pitch) * height;
      if (mapped.data != nullptr) {
        mapped_bytes.resize(length);
        std::memcpy(mapped_bytes.data(), mapped.data, length);
      }
      context.unmap(target.get(), 0);
    }
    std::vector<std::uint8_t> storage;
    {
      std::lock_guard lock(storage_mutex_);
      storage = std::move(target_.storage);
      target_.storage = {};
    }
    auto rgba =
        copy_mapped_rows_to_rgba(mapped_bytes, width, height, row_pitch, std::move(storage));
    if (!rgba) {
      return std::unexpected(graphics_capture_detected_error(Code::wgc_mapped_buffer_invalid,
                                                             std::move(rgba).error()));
    }
    if (static_cast<std::uint64_t>(width) * 4 * height > rgba->size()) {
      return std::unexpected(graphics_capture_detected_error(
          Code::wgc_rgba_image_invalid,
          "mapped WGC pixels do not match the requested crop geometry"));
    }
    MonitorFrame out;
    out.width = width;
    out.height = height;
    out.rgba = std::move(*rgba);
    return out;
  }

  std::shared_ptr<FrameChannel> channel_;
  std::shared_ptr<SharedD3dDevice> device_;
  FrameTarget target_;
  // The kept memory goes to the first frame read; later ones take new memory.
  std::mutex storage_mutex_;
};

}  // namespace

gc::FrameArrivedHandler* make_frame_handler(std::shared_ptr<FrameChannel> channel,
                                            std::shared_ptr<SharedD3dDevice> device,
                                            FrameTarget target) {
  return new FrameHandler(std::move(channel), std::move(device), std::move(target));
}

}  // namespace platform::windows
