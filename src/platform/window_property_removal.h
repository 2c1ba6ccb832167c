#pragma once

#include <cstdint>
#include <string>

#include "src/platform/desktop_types.h"

// RemovePropW for a caller that words its failure: beside the plain
// remove_prop of windowing.h, which answers 0 for every failure.
namespace platform {

// The removed value; when nothing was removed, the system's last error
// (whose code may be 0). Any thread.
Win32Result<std::uintptr_t> remove_prop_checked(Hwnd hwnd, const std::string& name);

}  // namespace platform
