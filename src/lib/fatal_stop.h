#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace velquist_lib {

// Ends a start that cannot go on: the message goes through the panic report
// (the installed panic hook, or standard error before one is installed) and
// the process ends with exit code 101.
[[noreturn]] void fatal_start_stop(
    std::string message, const std::source_location& where = std::source_location::current());

// The text in double quotes with quotes, backslashes and control characters
// escaped, as fatal messages quote an error.
std::string quoted_error_text(std::string_view text);

}  // namespace velquist_lib
