// The declared Windows Runtime and interop capture interfaces against the checked-in list of their
// ids and vtable slots (capture_interfaces.txt, which names the sources each was
// checked against): a missing, extra or swapped method moves a slot, a wrong
// id differs in text.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/windows/graphics_capture_com.h"
#include "src/platform/windows/winrt_com.h"
#include "tests/platform/windows_backend/interface_table.h"

namespace {

namespace capture = platform::windows::graphics_capture_com;
namespace winrt = platform::windows::winrt_com;

using interface_table::DeclaredWithMethods;
using interface_table::iid_text;
using interface_table::slot_of;
using interface_table::SlotAfter;

template <class Interface>
DeclaredWithMethods declared_capture(std::string name, std::optional<GUID> iid,
                                     std::vector<std::pair<std::size_t, std::string>> methods) {
  return {std::move(name), iid ? iid_text(*iid) : "-",
          slot_of(&SlotAfter<Interface>::after_last_slot),
          std::map<std::size_t, std::string>(methods.begin(), methods.end())};
}

// A declared method and the name the reference gives it.
#define VQ_CAPTURE_SLOT(owner, method, published) \
  std::pair<std::size_t, std::string> {           \
    slot_of(&owner::method), published            \
  }

std::vector<DeclaredWithMethods> declared_capture_interfaces() {
  return {
      declared_capture<capture::DxgiInterfaceAccess>(
          "IDirect3DDxgiInterfaceAccess", capture::iid_dxgi_interface_access,
          {VQ_CAPTURE_SLOT(capture::DxgiInterfaceAccess, get_interface, "GetInterface")}),
      declared_capture<capture::CaptureItem>(
          "IGraphicsCaptureItem", capture::iid_capture_item,
          {VQ_CAPTURE_SLOT(capture::CaptureItem, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::CaptureItem, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::CaptureItem, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::CaptureItem, get_display_name, "get_DisplayName"),
           VQ_CAPTURE_SLOT(capture::CaptureItem, get_size, "get_Size")}),
      declared_capture<capture::CaptureItemInterop>(
          "IGraphicsCaptureItemInterop", capture::iid_capture_item_interop,
          {VQ_CAPTURE_SLOT(capture::CaptureItemInterop, create_for_window, "CreateForWindow"),
           VQ_CAPTURE_SLOT(capture::CaptureItemInterop, create_for_monitor, "CreateForMonitor")}),
      declared_capture<capture::CaptureSessionStatics>(
          "IGraphicsCaptureSessionStatics", capture::iid_capture_session_statics,
          {VQ_CAPTURE_SLOT(capture::CaptureSessionStatics, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::CaptureSessionStatics, get_runtime_class_name,
                           "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::CaptureSessionStatics, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::CaptureSessionStatics, is_supported, "IsSupported")}),
      declared_capture<capture::CaptureSession>(
          "IGraphicsCaptureSession", capture::iid_capture_session,
          {VQ_CAPTURE_SLOT(capture::CaptureSession, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::CaptureSession, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::CaptureSession, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::CaptureSession, start_capture, "StartCapture")}),
      declared_capture<capture::CaptureSession2>(
          "IGraphicsCaptureSession2", capture::iid_capture_session2,
          {VQ_CAPTURE_SLOT(capture::CaptureSession2, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::CaptureSession2, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::CaptureSession2, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::CaptureSession2, get_is_cursor_capture_enabled,
                           "get_IsCursorCaptureEnabled"),
           VQ_CAPTURE_SLOT(capture::CaptureSession2, put_is_cursor_capture_enabled,
                           "put_IsCursorCaptureEnabled")}),
      declared_capture<capture::CaptureSession3>(
          "IGraphicsCaptureSession3", capture::iid_capture_session3,
          {VQ_CAPTURE_SLOT(capture::CaptureSession3, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::CaptureSession3, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::CaptureSession3, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::CaptureSession3, get_is_border_required,
                           "get_IsBorderRequired"),
           VQ_CAPTURE_SLOT(capture::CaptureSession3, put_is_border_required,
                           "put_IsBorderRequired")}),
      declared_capture<capture::CaptureFrame>(
          "IDirect3D11CaptureFrame", std::nullopt,
          {VQ_CAPTURE_SLOT(capture::CaptureFrame, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::CaptureFrame, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::CaptureFrame, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::CaptureFrame, get_surface, "get_Surface"),
           VQ_CAPTURE_SLOT(capture::CaptureFrame, get_system_relative_time,
                           "get_SystemRelativeTime"),
           VQ_CAPTURE_SLOT(capture::CaptureFrame, get_content_size, "get_ContentSize")}),
      declared_capture<capture::FramePool>(
          "IDirect3D11CaptureFramePool", capture::iid_frame_pool,
          {VQ_CAPTURE_SLOT(capture::FramePool, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::FramePool, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::FramePool, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::FramePool, recreate, "Recreate"),
           VQ_CAPTURE_SLOT(capture::FramePool, try_get_next_frame, "TryGetNextFrame"),
           VQ_CAPTURE_SLOT(capture::FramePool, add_frame_arrived, "add_FrameArrived"),
           VQ_CAPTURE_SLOT(capture::FramePool, remove_frame_arrived, "remove_FrameArrived"),
           VQ_CAPTURE_SLOT(capture::FramePool, create_capture_session, "CreateCaptureSession")}),
      declared_capture<capture::FramePoolStatics2>(
          "IDirect3D11CaptureFramePoolStatics2", capture::iid_frame_pool_statics2,
          {VQ_CAPTURE_SLOT(capture::FramePoolStatics2, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::FramePoolStatics2, get_runtime_class_name,
                           "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::FramePoolStatics2, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::FramePoolStatics2, create_free_threaded,
                           "CreateFreeThreaded")}),
      declared_capture<capture::FrameArrivedHandler>(
          "TypedEventHandler<Direct3D11CaptureFramePool,Object>",
          capture::iid_frame_arrived_handler,
          {VQ_CAPTURE_SLOT(capture::FrameArrivedHandler, invoke, "Invoke")}),
      declared_capture<capture::ApiInformationStatics>(
          "IApiInformationStatics", capture::iid_api_information_statics,
          {VQ_CAPTURE_SLOT(capture::ApiInformationStatics, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::ApiInformationStatics, get_runtime_class_name,
                           "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::ApiInformationStatics, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::ApiInformationStatics, is_type_present, "IsTypePresent"),
           VQ_CAPTURE_SLOT(capture::ApiInformationStatics, is_method_present, "IsMethodPresent"),
           VQ_CAPTURE_SLOT(capture::ApiInformationStatics, is_method_present_with_arity,
                           "IsMethodPresentWithArity"),
           VQ_CAPTURE_SLOT(capture::ApiInformationStatics, is_event_present, "IsEventPresent"),
           VQ_CAPTURE_SLOT(capture::ApiInformationStatics, is_property_present,
                           "IsPropertyPresent")}),
      declared_capture<capture::AppCapability>(
          "IAppCapability", capture::iid_app_capability,
          {VQ_CAPTURE_SLOT(capture::AppCapability, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::AppCapability, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::AppCapability, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::AppCapability, get_capability_name, "get_CapabilityName"),
           VQ_CAPTURE_SLOT(capture::AppCapability, get_user, "get_User"),
           VQ_CAPTURE_SLOT(capture::AppCapability, request_access_async, "RequestAccessAsync"),
           VQ_CAPTURE_SLOT(capture::AppCapability, check_access, "CheckAccess")}),
      declared_capture<capture::AppCapabilityStatics>(
          "IAppCapabilityStatics", capture::iid_app_capability_statics,
          {VQ_CAPTURE_SLOT(capture::AppCapabilityStatics, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::AppCapabilityStatics, get_runtime_class_name,
                           "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::AppCapabilityStatics, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::AppCapabilityStatics, request_access_for_capabilities_async,
                           "RequestAccessForCapabilitiesAsync"),
           VQ_CAPTURE_SLOT(capture::AppCapabilityStatics,
                           request_access_for_capabilities_for_user_async,
                           "RequestAccessForCapabilitiesForUserAsync"),
           VQ_CAPTURE_SLOT(capture::AppCapabilityStatics, create, "Create")}),
      declared_capture<capture::CaptureAccessStatics>(
          "IGraphicsCaptureAccessStatics", capture::iid_capture_access_statics,
          {VQ_CAPTURE_SLOT(capture::CaptureAccessStatics, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(capture::CaptureAccessStatics, get_runtime_class_name,
                           "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(capture::CaptureAccessStatics, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(capture::CaptureAccessStatics, request_access_async,
                           "RequestAccessAsync")}),
      declared_capture<capture::AccessStatusCompletedHandler>(
          "AsyncOperationCompletedHandler<AppCapabilityAccessStatus>",
          capture::iid_access_status_completed_handler,
          {VQ_CAPTURE_SLOT(capture::AccessStatusCompletedHandler, invoke, "Invoke")}),
      declared_capture<winrt::AsyncOperation>(
          "IAsyncOperation<T>", std::nullopt,
          {VQ_CAPTURE_SLOT(winrt::AsyncOperation, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(winrt::AsyncOperation, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(winrt::AsyncOperation, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(winrt::AsyncOperation, put_completed, "put_Completed"),
           VQ_CAPTURE_SLOT(winrt::AsyncOperation, get_completed, "get_Completed"),
           VQ_CAPTURE_SLOT(winrt::AsyncOperation, get_results, "GetResults")}),
      declared_capture<winrt::Closable>(
          "IClosable", winrt::iid_closable,
          {VQ_CAPTURE_SLOT(winrt::Closable, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(winrt::Closable, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(winrt::Closable, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(winrt::Closable, close, "Close")}),
      declared_capture<winrt::VectorView>(
          "IVectorView<T>", std::nullopt,
          {VQ_CAPTURE_SLOT(winrt::VectorView, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(winrt::VectorView, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(winrt::VectorView, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(winrt::VectorView, get_at, "GetAt"),
           VQ_CAPTURE_SLOT(winrt::VectorView, get_size, "get_Size")}),
      declared_capture<winrt::ReferenceDouble>(
          "IReference<double>", std::nullopt,
          {VQ_CAPTURE_SLOT(winrt::ReferenceDouble, get_iids, "GetIids"),
           VQ_CAPTURE_SLOT(winrt::ReferenceDouble, get_runtime_class_name, "GetRuntimeClassName"),
           VQ_CAPTURE_SLOT(winrt::ReferenceDouble, get_trust_level, "GetTrustLevel"),
           VQ_CAPTURE_SLOT(winrt::ReferenceDouble, get_value, "get_Value")}),
  };
}

TEST(CaptureInterfaceTable, EachDeclaredInterfaceHasItsListedIdSlotsAndMethods) {
  interface_table::expect_as_listed("capture_interfaces.txt", declared_capture_interfaces(), 3);
}

#undef VQ_CAPTURE_SLOT

}  // namespace
