#include "src/platform/uia.h"

#include <windows.h>
#include <objbase.h>

namespace platform {

HResult co_initialize_ex(std::uint32_t concurrency_model) {
  return static_cast<HResult>(CoInitializeEx(nullptr, concurrency_model));
}

void co_uninitialize() { CoUninitialize(); }

// The client interfaces (IUIAutomation, IUIAutomationElement and the text
// patterns) are not in the mingw-w64 headers; until our own declarations of
// them exist, the automation object is reported as not available, which the
// product treats as UI Automation being absent.
HResultResult<std::shared_ptr<UiaAutomation>> create_uia_automation() {
  return std::unexpected(hresult::e_notimpl);
}

}  // namespace platform
