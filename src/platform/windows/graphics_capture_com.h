#pragma once

#include "src/platform/windows/winrt_com.h"

// Direct3D 11, DXGI and Windows.Graphics.Capture as the monitor-frame
// capture calls them, declared here in their slot order (only up to the
// last slot used). The Direct3D interfaces and the two interop interfaces
// follow IUnknown's three slots, every other one IInspectable's six.
namespace platform::windows::graphics_capture_com {

using winrt_com::Inspectable;
using winrt_com::Unknown;

// {DB6F6DDB-AC77-4E88-8253-819DF9BBF140}
inline constexpr GUID iid_d3d11_device{
    0xDB6F6DDB, 0xAC77, 0x4E88, {0x82, 0x53, 0x81, 0x9D, 0xF9, 0xBB, 0xF1, 0x40}};
// {DC8E63F3-D12B-4952-B47B-5E45026A862D}
inline constexpr GUID iid_d3d11_resource{
    0xDC8E63F3, 0xD12B, 0x4952, {0xB4, 0x7B, 0x5E, 0x45, 0x02, 0x6A, 0x86, 0x2D}};
// {6F15AAF2-D208-4E89-9AB4-489535D34F9C}
inline constexpr GUID iid_d3d11_texture2d{
    0x6F15AAF2, 0xD208, 0x4E89, {0x9A, 0xB4, 0x48, 0x95, 0x35, 0xD3, 0x4F, 0x9C}};
// {54EC77FA-1377-44E6-8C32-88FD5F44C84C}
inline constexpr GUID iid_dxgi_device{
    0x54EC77FA, 0x1377, 0x44E6, {0x8C, 0x32, 0x88, 0xFD, 0x5F, 0x44, 0xC8, 0x4C}};
// {A37624AB-8D5F-4650-9D3E-9EAE3D9BC670}
inline constexpr GUID iid_direct3d_device{
    0xA37624AB, 0x8D5F, 0x4650, {0x9D, 0x3E, 0x9E, 0xAE, 0x3D, 0x9B, 0xC6, 0x70}};
// {A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1}
inline constexpr GUID iid_dxgi_interface_access{
    0xA9B3D012, 0x3DF2, 0x4EE3, {0xB8, 0xD1, 0x86, 0x95, 0xF4, 0x57, 0xD3, 0xC1}};
// {3628E81B-3CAC-4C60-B7F4-23CE0E0C3356}
inline constexpr GUID iid_capture_item_interop{
    0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
// {79C3F95B-31F7-4EC2-A464-632EF5D30760}
inline constexpr GUID iid_capture_item{
    0x79C3F95B, 0x31F7, 0x4EC2, {0xA4, 0x64, 0x63, 0x2E, 0xF5, 0xD3, 0x07, 0x60}};
// {2224A540-5974-49AA-B232-0882536F4CB5}
inline constexpr GUID iid_capture_session_statics{
    0x2224A540, 0x5974, 0x49AA, {0xB2, 0x32, 0x08, 0x82, 0x53, 0x6F, 0x4C, 0xB5}};
// {814E42A9-F70F-4AD7-939B-FDDCC6EB880D}
inline constexpr GUID iid_capture_session{
    0x814E42A9, 0xF70F, 0x4AD7, {0x93, 0x9B, 0xFD, 0xDC, 0xC6, 0xEB, 0x88, 0x0D}};
// {2C39AE40-7D2E-5044-804E-8B6799D4CF9E}
inline constexpr GUID iid_capture_session2{
    0x2C39AE40, 0x7D2E, 0x5044, {0x80, 0x4E, 0x8B, 0x67, 0x99, 0xD4, 0xCF, 0x9E}};
// {F2CDD966-22AE-5EA1-9596-3A289344C3BE}
inline constexpr GUID iid_capture_session3{
    0xF2CDD966, 0x22AE, 0x5EA1, {0x95, 0x96, 0x3A, 0x28, 0x93, 0x44, 0xC3, 0xBE}};
// {589B103F-6BBC-5DF5-A991-02E28B3B66D5}
inline constexpr GUID iid_frame_pool_statics2{
    0x589B103F, 0x6BBC, 0x5DF5, {0xA9, 0x91, 0x02, 0xE2, 0x8B, 0x3B, 0x66, 0xD5}};
// {24EB6D22-1975-422E-82E7-780DBD8DDF24}
inline constexpr GUID iid_frame_pool{
    0x24EB6D22, 0x1975, 0x422E, {0x82, 0xE7, 0x78, 0x0D, 0xBD, 0x8D, 0xDF, 0x24}};
// TypedEventHandler<Direct3D11CaptureFramePool, Object>:
// {51A947F7-79CF-5A3E-A3A5-1289CFA6DFE8}
inline constexpr GUID iid_frame_arrived_handler{
    0x51A947F7, 0x79CF, 0x5A3E, {0xA3, 0xA5, 0x12, 0x89, 0xCF, 0xA6, 0xDF, 0xE8}};
// {997439FE-F681-4A11-B416-C13A47E8BA36}
inline constexpr GUID iid_api_information_statics{
    0x997439FE, 0xF681, 0x4A11, {0xB4, 0x16, 0xC1, 0x3A, 0x47, 0xE8, 0xBA, 0x36}};
// {7C353E2A-46EE-44E5-AF3D-6AD3FC49BD22}
inline constexpr GUID iid_app_capability_statics{
    0x7C353E2A, 0x46EE, 0x44E5, {0xAF, 0x3D, 0x6A, 0xD3, 0xFC, 0x49, 0xBD, 0x22}};
// {4C49D915-8A2A-4295-9437-2DF7C396AFF4}
inline constexpr GUID iid_app_capability{
    0x4C49D915, 0x8A2A, 0x4295, {0x94, 0x37, 0x2D, 0xF7, 0xC3, 0x96, 0xAF, 0xF4}};
// {743ED370-06EC-5040-A58A-901F0F757095}
inline constexpr GUID iid_capture_access_statics{
    0x743ED370, 0x06EC, 0x5040, {0xA5, 0x8A, 0x90, 0x1F, 0x0F, 0x75, 0x70, 0x95}};

// AsyncOperationCompletedHandler<AppCapabilityAccessStatus>:
// {6EA0F2E9-BC97-58E8-A3A6-C829B9E5F2AA}
inline constexpr GUID iid_access_status_completed_handler{
    0x6EA0F2E9, 0xBC97, 0x58E8, {0xA3, 0xA6, 0xC8, 0x29, 0xB9, 0xE5, 0xF2, 0xAA}};

// DXGI_FORMAT_B8G8R8A8_UNORM, also DirectXPixelFormat.B8G8R8A8UIntNormalized.
inline constexpr std::uint32_t format_b8g8r8a8_unorm = 87;
inline constexpr std::uint32_t usage_staging = 3;
inline constexpr std::uint32_t cpu_access_read = 0x20000;
inline constexpr std::uint32_t map_read = 1;
inline constexpr std::uint32_t create_device_bgra_support = 0x20;
inline constexpr int driver_type_hardware = 1;
inline constexpr std::uint32_t sdk_version = 7;
// GraphicsCaptureAccessKind.Borderless; AppCapabilityAccessStatus.Allowed.
inline constexpr std::int32_t access_kind_borderless = 0;
inline constexpr std::int32_t access_allowed = 4;

struct Texture2dDesc {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t mip_levels;
  std::uint32_t array_size;
  std::uint32_t format;
  std::uint32_t sample_count;
  std::uint32_t sample_quality;
  std::uint32_t usage;
  std::uint32_t bind_flags;
  std::uint32_t cpu_access_flags;
  std::uint32_t misc_flags;
};
static_assert(sizeof(Texture2dDesc) == 44);

struct Box {
  std::uint32_t left, top, front, right, bottom, back;
};

struct MappedSubresource {
  void* data;
  std::uint32_t row_pitch;
  std::uint32_t depth_pitch;
};

struct SizeInt32 {
  std::int32_t width;
  std::int32_t height;
};

// Slot order follows IUnknown's.
struct DeviceChild : Unknown {
  virtual void __stdcall get_device(void** device) = 0;
  virtual HRESULT __stdcall get_private_data(const GUID&, UINT*, void*) = 0;
  virtual HRESULT __stdcall set_private_data(const GUID&, UINT, const void*) = 0;
  virtual HRESULT __stdcall set_private_data_interface(const GUID&, const Unknown*) = 0;

 protected:
  ~DeviceChild() = default;
};

// Slot order follows ID3D11DeviceChild's.
struct D3d11Resource : DeviceChild {
  virtual void __stdcall get_type(int* dimension) = 0;
  virtual void __stdcall set_eviction_priority(UINT) = 0;
  virtual UINT __stdcall get_eviction_priority() = 0;

 protected:
  ~D3d11Resource() = default;
};

// Slot order follows ID3D11Resource's.
struct D3d11Texture2d : D3d11Resource {
  virtual void __stdcall get_desc(Texture2dDesc* desc) = 0;

 protected:
  ~D3d11Texture2d() = default;
};

// Slot order follows ID3D11DeviceChild's.
struct D3d11DeviceContext : DeviceChild {
  virtual void __stdcall vs_set_constant_buffers(UINT, UINT, void*) = 0;
  virtual void __stdcall ps_set_shader_resources(UINT, UINT, void*) = 0;
  virtual void __stdcall ps_set_shader(void*, void*, UINT) = 0;
  virtual void __stdcall ps_set_samplers(UINT, UINT, void*) = 0;
  virtual void __stdcall vs_set_shader(void*, void*, UINT) = 0;
  virtual void __stdcall draw_indexed(UINT, UINT, INT) = 0;
  virtual void __stdcall draw(UINT, UINT) = 0;
  virtual HRESULT __stdcall map(D3d11Resource* resource, UINT subresource, std::uint32_t map_type,
                                UINT flags, MappedSubresource* mapped) = 0;
  virtual void __stdcall unmap(D3d11Resource* resource, UINT subresource) = 0;
  virtual void __stdcall ps_set_constant_buffers(UINT, UINT, void*) = 0;
  virtual void __stdcall ia_set_input_layout(void*) = 0;
  virtual void __stdcall ia_set_vertex_buffers(UINT, UINT, void*, const UINT*, const UINT*) = 0;
  virtual void __stdcall ia_set_index_buffer(void*, UINT, UINT) = 0;
  virtual void __stdcall draw_indexed_instanced(UINT, UINT, UINT, INT, UINT) = 0;
  virtual void __stdcall draw_instanced(UINT, UINT, UINT, UINT) = 0;
  virtual void __stdcall gs_set_constant_buffers(UINT, UINT, void*) = 0;
  virtual void __stdcall gs_set_shader(void*, void*, UINT) = 0;
  virtual void __stdcall ia_set_primitive_topology(UINT) = 0;
  virtual void __stdcall vs_set_shader_resources(UINT, UINT, void*) = 0;
  virtual void __stdcall vs_set_samplers(UINT, UINT, void*) = 0;
  virtual void __stdcall begin(void*) = 0;
  virtual void __stdcall end(void*) = 0;
  virtual HRESULT __stdcall get_data(void*, void*, UINT, UINT) = 0;
  virtual void __stdcall set_predication(void*, BOOL) = 0;
  virtual void __stdcall gs_set_shader_resources(UINT, UINT, void*) = 0;
  virtual void __stdcall gs_set_samplers(UINT, UINT, void*) = 0;
  virtual void __stdcall om_set_render_targets(UINT, void*, void*) = 0;
  virtual void __stdcall om_set_render_targets_and_unordered_access_views(UINT, void*, void*, UINT,
                                                                          UINT, void*,
                                                                          const UINT*) = 0;
  virtual void __stdcall om_set_blend_state(void*, const float*, UINT) = 0;
  virtual void __stdcall om_set_depth_stencil_state(void*, UINT) = 0;
  virtual void __stdcall so_set_targets(UINT, void*, const UINT*) = 0;
  virtual void __stdcall draw_auto() = 0;
  virtual void __stdcall draw_indexed_instanced_indirect(void*, UINT) = 0;
  virtual void __stdcall draw_instanced_indirect(void*, UINT) = 0;
  virtual void __stdcall dispatch(UINT, UINT, UINT) = 0;
  virtual void __stdcall dispatch_indirect(void*, UINT) = 0;
  virtual void __stdcall rs_set_state(void*) = 0;
  virtual void __stdcall rs_set_viewports(UINT, const void*) = 0;
  virtual void __stdcall rs_set_scissor_rects(UINT, const void*) = 0;
  virtual void __stdcall copy_subresource_region(D3d11Resource* destination,
                                                 UINT destination_subresource, UINT x, UINT y,
                                                 UINT z, D3d11Resource* source,
                                                 UINT source_subresource, const Box* box) = 0;

 protected:
  ~D3d11DeviceContext() = default;
};

// Slot order follows IUnknown's.
struct D3d11Device : Unknown {
  virtual HRESULT __stdcall create_buffer(const void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_texture1d(const void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_texture2d(const Texture2dDesc* desc, const void* initial_data,
                                             D3d11Texture2d** texture) = 0;
  virtual HRESULT __stdcall create_texture3d(const void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_shader_resource_view(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_unordered_access_view(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_render_target_view(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_depth_stencil_view(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_input_layout(const void*, UINT, const void*, SIZE_T, void**) = 0;
  virtual HRESULT __stdcall create_vertex_shader(const void*, SIZE_T, void*, void**) = 0;
  virtual HRESULT __stdcall create_geometry_shader(const void*, SIZE_T, void*, void**) = 0;
  virtual HRESULT __stdcall create_geometry_shader_with_stream_output(const void*, SIZE_T,
                                                                      const void*, UINT,
                                                                      const UINT*, UINT, UINT,
                                                                      void*, void**) = 0;
  virtual HRESULT __stdcall create_pixel_shader(const void*, SIZE_T, void*, void**) = 0;
  virtual HRESULT __stdcall create_hull_shader(const void*, SIZE_T, void*, void**) = 0;
  virtual HRESULT __stdcall create_domain_shader(const void*, SIZE_T, void*, void**) = 0;
  virtual HRESULT __stdcall create_compute_shader(const void*, SIZE_T, void*, void**) = 0;
  virtual HRESULT __stdcall create_class_linkage(void**) = 0;
  virtual HRESULT __stdcall create_blend_state(const void*, void**) = 0;
  virtual HRESULT __stdcall create_depth_stencil_state(const void*, void**) = 0;
  virtual HRESULT __stdcall create_rasterizer_state(const void*, void**) = 0;
  virtual HRESULT __stdcall create_sampler_state(const void*, void**) = 0;
  virtual HRESULT __stdcall create_query(const void*, void**) = 0;
  virtual HRESULT __stdcall create_predicate(const void*, void**) = 0;
  virtual HRESULT __stdcall create_counter(const void*, void**) = 0;
  virtual HRESULT __stdcall create_deferred_context(UINT, void**) = 0;
  virtual HRESULT __stdcall open_shared_resource(HANDLE, const GUID&, void**) = 0;
  virtual HRESULT __stdcall check_format_support(UINT, UINT*) = 0;
  virtual HRESULT __stdcall check_multisample_quality_levels(UINT, UINT, UINT*) = 0;
  virtual void __stdcall check_counter_info(void*) = 0;
  virtual HRESULT __stdcall check_counter(const void*, void*, UINT*, char*, UINT*, char*, UINT*,
                                          char*, UINT*) = 0;
  virtual HRESULT __stdcall check_feature_support(UINT, void*, UINT) = 0;
  virtual HRESULT __stdcall get_private_data(const GUID&, UINT*, void*) = 0;
  virtual HRESULT __stdcall set_private_data(const GUID&, UINT, const void*) = 0;
  virtual HRESULT __stdcall set_private_data_interface(const GUID&, const Unknown*) = 0;
  virtual UINT __stdcall get_feature_level() = 0;
  virtual UINT __stdcall get_creation_flags() = 0;
  virtual HRESULT __stdcall get_device_removed_reason() = 0;
  virtual void __stdcall get_immediate_context(D3d11DeviceContext** context) = 0;

 protected:
  ~D3d11Device() = default;
};

// IDirect3DDxgiInterfaceAccess.
// Slot order follows IUnknown's.
struct DxgiInterfaceAccess : Unknown {
  virtual HRESULT __stdcall get_interface(const GUID& iid, void** out) = 0;

 protected:
  ~DxgiInterfaceAccess() = default;
};

// Slot order follows IInspectable's.
struct CaptureItem : Inspectable {
  virtual HRESULT __stdcall get_display_name(HSTRING* name) = 0;
  virtual HRESULT __stdcall get_size(SizeInt32* size) = 0;

 protected:
  ~CaptureItem() = default;
};

// Slot order follows IUnknown's.
struct CaptureItemInterop : Unknown {
  virtual HRESULT __stdcall create_for_window(HWND window, const GUID& iid, void** item) = 0;
  virtual HRESULT __stdcall create_for_monitor(HMONITOR monitor, const GUID& iid, void** item) = 0;

 protected:
  ~CaptureItemInterop() = default;
};

// Slot order follows IInspectable's.
struct CaptureSessionStatics : Inspectable {
  virtual HRESULT __stdcall is_supported(boolean* supported) = 0;

 protected:
  ~CaptureSessionStatics() = default;
};

// Slot order follows IInspectable's.
struct CaptureSession : Inspectable {
  virtual HRESULT __stdcall start_capture() = 0;

 protected:
  ~CaptureSession() = default;
};

// Slot order follows IInspectable's.
struct CaptureSession2 : Inspectable {
  virtual HRESULT __stdcall get_is_cursor_capture_enabled(boolean* enabled) = 0;
  virtual HRESULT __stdcall put_is_cursor_capture_enabled(boolean enabled) = 0;

 protected:
  ~CaptureSession2() = default;
};

// Slot order follows IInspectable's.
struct CaptureSession3 : Inspectable {
  virtual HRESULT __stdcall get_is_border_required(boolean* required) = 0;
  virtual HRESULT __stdcall put_is_border_required(boolean required) = 0;

 protected:
  ~CaptureSession3() = default;
};

// Slot order follows IInspectable's.
struct CaptureFrame : Inspectable {
  virtual HRESULT __stdcall get_surface(Inspectable** surface) = 0;
  virtual HRESULT __stdcall get_system_relative_time(std::int64_t* time) = 0;
  virtual HRESULT __stdcall get_content_size(SizeInt32* size) = 0;

 protected:
  ~CaptureFrame() = default;
};

// Slot order follows IInspectable's.
struct FramePool : Inspectable {
  virtual HRESULT __stdcall recreate(Inspectable* device, std::int32_t format, std::int32_t buffers,
                                     SizeInt32 size) = 0;
  virtual HRESULT __stdcall try_get_next_frame(CaptureFrame** frame) = 0;
  virtual HRESULT __stdcall add_frame_arrived(Unknown* handler, std::int64_t* token) = 0;
  virtual HRESULT __stdcall remove_frame_arrived(std::int64_t token) = 0;
  virtual HRESULT __stdcall create_capture_session(CaptureItem* item, CaptureSession** session) = 0;

 protected:
  ~FramePool() = default;
};

// Slot order follows IInspectable's.
struct FramePoolStatics2 : Inspectable {
  virtual HRESULT __stdcall create_free_threaded(Inspectable* device, std::int32_t format,
                                                 std::int32_t buffers, SizeInt32 size,
                                                 FramePool** pool) = 0;

 protected:
  ~FramePoolStatics2() = default;
};

// The delegate the backend implements: TypedEventHandler<pool, Object>.
// Slot order follows IUnknown's.
struct FrameArrivedHandler : Unknown {
  virtual HRESULT __stdcall invoke(FramePool* sender, Inspectable* args) = 0;

 protected:
  ~FrameArrivedHandler() = default;
};

// The delegate the backend implements: AsyncOperationCompletedHandler<
// AppCapabilityAccessStatus>. Slot order follows IUnknown's.
struct AccessStatusCompletedHandler : Unknown {
  virtual HRESULT __stdcall invoke(winrt_com::AsyncOperation* operation,
                                   winrt_com::AsyncStatus status) = 0;

 protected:
  ~AccessStatusCompletedHandler() = default;
};

// Slot order follows IInspectable's.
struct ApiInformationStatics : Inspectable {
  virtual HRESULT __stdcall is_type_present(HSTRING, boolean*) = 0;
  virtual HRESULT __stdcall is_method_present(HSTRING, HSTRING, boolean*) = 0;
  virtual HRESULT __stdcall is_method_present_with_arity(HSTRING, HSTRING, UINT32, boolean*) = 0;
  virtual HRESULT __stdcall is_event_present(HSTRING, HSTRING, boolean*) = 0;
  virtual HRESULT __stdcall is_property_present(HSTRING type, HSTRING property,
                                                boolean* present) = 0;

 protected:
  ~ApiInformationStatics() = default;
};

// Slot order follows IInspectable's.
struct AppCapability : Inspectable {
  virtual HRESULT __stdcall get_capability_name(HSTRING*) = 0;
  virtual HRESULT __stdcall get_user(void**) = 0;
  virtual HRESULT __stdcall request_access_async(void**) = 0;
  virtual HRESULT __stdcall check_access(std::int32_t* status) = 0;

 protected:
  ~AppCapability() = default;
};

// Slot order follows IInspectable's.
struct AppCapabilityStatics : Inspectable {
  virtual HRESULT __stdcall request_access_for_capabilities_async(void*, void**) = 0;
  virtual HRESULT __stdcall request_access_for_capabilities_for_user_async(void*, void*,
                                                                           void**) = 0;
  virtual HRESULT __stdcall create(HSTRING capability, AppCapability** made) = 0;

 protected:
  ~AppCapabilityStatics() = default;
};

// Slot order follows IInspectable's.
struct CaptureAccessStatics : Inspectable {
  virtual HRESULT __stdcall request_access_async(std::int32_t kind,
                                                 winrt_com::AsyncOperation** operation) = 0;

 protected:
  ~CaptureAccessStatics() = default;
};

}  // namespace platform::windows::graphics_capture_com
