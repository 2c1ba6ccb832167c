#pragma once

#include <string>
#include <string_view>

#include "src/core/clock.h"
#include "src/lib/recovery_helper_arguments.h"

// The elevated recovery helper's whole run: back to the requester over
// loopback, announce itself, check the requester and the hung primary
// again and again, end the primary once the requester grants it, and report.
// It ends nothing that is not this program's, of this user and session.
namespace velquist_lib {

struct RecoveryHelperExit {
  int exit_code = 2;
  std::string error;  // the one line for standard error; empty on success
};

// `clock` tells how long an unrouted target has run.
RecoveryHelperExit run_recovery_helper(const RecoveryHelperArgument& argument,
                                       std::string_view app_identifier,
                                       const core::Clock& clock = core::system_clock());

}  // namespace velquist_lib
