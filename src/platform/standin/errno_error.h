#pragma once

#include "src/core/os_error.h"

namespace platform::standin {

// The system's message for an errno value, as the product shows it.
core::OsError errno_error(int code);

// errno_error(errno) at the failing call.
core::OsError last_errno_error();

}  // namespace platform::standin
