#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "src/platform/hresult_error_text.h"

namespace platform::windows {

// "<what>: <message> (0x...)": a failed call and its HRESULT.
inline std::string hresult_failure(std::string_view what, HRESULT hr) {
  return std::string(what) + ": " + hresult_error_text(static_cast<HResult>(hr));
}

}  // namespace platform::windows
