#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one process-wide counter every diagnostic id the native side makes up
// takes its number from (selection requests, shortcut presses, capsule
// triggers, IPC timing records), so that ids made up in one run never repeat.
namespace velquist_lib::diagnostic_logging {

// The next value; the first is 1.
std::uint64_t next_diagnostic_sequence();

// The prefix, "-", this process's id, "-" and the next sequence value.
std::string made_up_diagnostic_id(std::string_view prefix);

}  // namespace velquist_lib::diagnostic_logging
