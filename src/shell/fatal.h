#pragma once

#include <string_view>

namespace shell {

// Ends the process for a broken start-up invariant (a state type registered
// twice, a lookup of a type never registered): logs the message, writes it to
// standard error and aborts.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace shell
