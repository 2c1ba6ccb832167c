#include "src/platform/windows/graphics_capture_border.h"

#include <chrono>

#include "src/platform/windows/capture_access_completion.h"

namespace platform::windows {

namespace gc = graphics_capture_com;
using winrt_com::Ref;

namespace {

using Clock = std::chrono::steady_clock;

using Unavailable = CaptureBorderUnavailable;

Unavailable api_failed(std::string_view stage, HRESULT result) {
  return Unavailable{stage, "windows_api_failed", std::nullopt, static_cast<HResult>(result),
                     std::nullopt};
}

HRESULT check_capability_access(std::int32_t& status) {
  Ref<gc::AppCapabilityStatics> statics;
  HRESULT result = winrt_com::activation_factory(
      L"Windows.Security.Authorization.AppCapabilityAccess.AppCapability",
      gc::iid_app_capability_statics, statics.put_void());
  if (FAILED(result)) return result;
  winrt_com::HString name;
  if (result = name.assign(L"graphicsCaptureWithoutBorder"); FAILED(result)) return result;
  Ref<gc::AppCapability> capability;
  result = statics->create(name.get(), capability.put());
  if (SUCCEEDED(result) && !capability) result = E_POINTER;
  if (FAILED(result)) return result;
  return capability->check_access(&status);
}

// The access request, its completion waited for at most a second.
core::Result<std::int32_t, Unavailable> request_graphics_capture_access(
    std::optional<BorderAccessRequestReport>& report) {
  const auto start = Clock::now();
  auto finish = [&](core::Result<std::int32_t, Unavailable> outcome) {
    BorderAccessRequestReport made;
    if (outcome) {
      made.access_status = *outcome;
    } else {
      made.unavailable_reason = outcome.error().reason;
    }
    made.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    report = made;
    return outcome;
  };
  Ref<gc::CaptureAccessStatics> statics;
  HRESULT result =
      winrt_com::activation_factory(L"Windows.Graphics.Capture.GraphicsCaptureAccess",
                                    gc::iid_capture_access_statics, statics.put_void());
  Ref<winrt_com::AsyncOperation> operation;
  if (SUCCEEDED(result))
    result = statics->request_access_async(gc::access_kind_borderless, operation.put());
  if (SUCCEEDED(result) && !operation) result = E_POINTER;
  if (FAILED(result)) return finish(std::unexpected(api_failed("access_initialization", result)));
  return finish(await_capture_access(*operation, capture_access_wait_ms));
}

}  // namespace

HRESULT capture_session_property_present(std::wstring_view property, bool& present) {
  present = false;
  Ref<gc::ApiInformationStatics> statics;
  HRESULT result =
      winrt_com::activation_factory(L"Windows.Foundation.Metadata.ApiInformation",
                                    gc::iid_api_information_statics, statics.put_void());
  if (FAILED(result)) return result;
  winrt_com::HString type;
  winrt_com::HString name;
  if (result = type.assign(L"Windows.Graphics.Capture.GraphicsCaptureSession"); FAILED(result))
    return result;
  if (result = name.assign(property); FAILED(result)) return result;
  boolean answer = 0;
  result = statics->is_property_present(type.get(), name.get(), &answer);
  present = SUCCEEDED(result) && answer != 0;
  return result;
}

std::optional<CaptureBorderUnavailable> configure_capture_border(
    gc::CaptureSession& session, std::optional<BorderAccessRequestReport>& report) {
  bool present = false;
  if (HRESULT result = capture_session_property_present(L"IsBorderRequired", present);
      FAILED(result)) {
    return api_failed("support_query", result);
  }
  if (!present)
    return Unavailable{"support_query", "property_unsupported", std::nullopt, std::nullopt,
                       std::nullopt};
  std::int32_t status = -1;
  if (HRESULT result = check_capability_access(status); FAILED(result))
    return api_failed("access_check", result);
  if (status != gc::access_allowed) {
    return Unavailable{"access_check", capture_access_status_reason(status), status, std::nullopt,
                       std::nullopt};
  }
  auto requested = request_graphics_capture_access(report);
  if (!requested) return requested.error();
  if (*requested != gc::access_allowed) {
    return Unavailable{"access_initialization", capture_access_status_reason(*requested),
                       *requested, std::nullopt, std::nullopt};
  }
  Ref<gc::CaptureSession3> session3;
  HRESULT result = winrt_com::cast(&session, gc::iid_capture_session3, session3);
  if (SUCCEEDED(result)) result = session3->put_is_border_required(0);
  if (FAILED(result)) return api_failed("border_setting", result);
  return std::nullopt;
}

}  // namespace platform::windows
