#pragma once

#include <string>

namespace platform {

// The calling thread's stack, one frame a line ("#0 module(symbol+offset)
// [address]"), innermost first. Best effort: an empty text when the system
// gives none.
std::string capture_backtrace();

}  // namespace platform
