#pragma once

#include <cstdint>
#include <string>

#include "src/platform/desktop_types.h"

// The system's own text for an error code, as FormatMessageW gives it
// (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS). The stand-in
// answers the English texts of Windows for the codes the product meets.
namespace platform {

// The message of a Win32 error code, trailing white space removed; empty
// when the system has none.
std::string win32_error_message(std::uint32_t code);

// The message of an HRESULT, trailing white space removed; a code with the
// NT facility bit (0x10000000) is looked up in ntdll's message table with
// that bit cleared. Empty when no message can be obtained.
std::string hresult_message(HResult code);

// "<message> (os error <code>)": how the product writes a failed system call.
std::string win32_error_text(std::uint32_t code);

}  // namespace platform
