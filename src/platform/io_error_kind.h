#pragma once

#include <string_view>

#include "src/core/os_error.h"

namespace platform {

// The category of an operating-system error by its code, in the common
// PascalCase names: "NotFound", "PermissionDenied", "AlreadyExists", ...;
// "Uncategorized" for a code without one, "Other" for a failure without a code.
std::string_view io_error_kind_name(const core::OsError& error);

}  // namespace platform
