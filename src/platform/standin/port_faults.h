#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "src/platform/desktop_types.h"
#include "src/platform/standin/desktop/desktop.h"

// How the stand-in ports fail: with a Win32 error code, or with what the
// current desktop's fault table scripted for the call.
namespace platform::standin {

inline std::unexpected<Win32Error> win32_fail(std::uint32_t code) {
  return std::unexpected(Win32Error{code});
}

// The call's scripted fault on the current desktop, after any scripted delay or block.
inline std::optional<Fault> current_fault(std::string_view call) {
  return current_desktop()->faults().take(call);
}

// A fault's code is the HRESULT's bits; a fault without one fails plainly (E_FAIL).
inline HResult fault_hresult(const Fault& fault) {
  return fault.code == 0 ? hresult::e_fail : static_cast<HResult>(fault.code);
}

}  // namespace platform::standin
