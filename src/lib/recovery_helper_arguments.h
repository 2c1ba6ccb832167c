#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// The argument of the elevated recovery helper: a second launch that found
// the primary instance hung starts an elevated copy with
// "--vq-recover-hung-primary=" and eight ":"-separated fields.
namespace velquist_lib {

inline constexpr std::string_view recovery_helper_prefix = "--vq-recover-hung-primary=";

struct RecoveryHelperArgument {
  std::uint32_t target_process_id = 0;
  std::uint64_t target_creation_time = 0;
  std::string target_mode;   // checked when the target is observed
  std::string route_detail;  // checked when the target is observed
  std::uint16_t result_port = 0;
  std::string token;  // the requester's UUID text
  std::uint32_t requester_process_id = 0;
  std::uint64_t requester_creation_time = 0;
};

// Whether an argument after the program path selects the helper.
bool has_recovery_helper_argument(const std::vector<std::string>& args);

// The command line must be the program path and one helper argument
// ("recovery helper accepts no other arguments"); its value must hold the
// eight fields ("invalid recovery helper target", "invalid recovery helper
// process ID", ...).
core::Result<RecoveryHelperArgument> parse_recovery_helper_arguments(
    const std::vector<std::string>& args);

}  // namespace velquist_lib
