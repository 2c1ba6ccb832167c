#pragma once

#include <string>

#include "src/platform/desktop_types.h"

namespace platform {

// "<message> (0x80070005)": how the product writes a failed HRESULT; the
// code alone when the system has no message for it.
std::string hresult_error_text(HResult code);

}  // namespace platform
