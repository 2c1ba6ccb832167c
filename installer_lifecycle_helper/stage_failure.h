#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/desktop_types.h"

// The one-line failure detail of the administrator task commands.
namespace installer_lifecycle_helper {

// A failed Win32 call's code as an HRESULT: 0x80070000 | (e & 0xFFFF), or 0
// when the call left no last error.
platform::HResult hresult_of_last_error(std::uint32_t last_error);

// "stage=<stage> code=0x<8 upper-case hex> message=<text>": the error
// information the call left, else the system's message for the code; trailing
// white space removed, at most 512 characters.
std::string describe_stage_failure(std::string_view stage, platform::HResult code,
                                   const std::optional<std::string>& error_information);

}  // namespace installer_lifecycle_helper
