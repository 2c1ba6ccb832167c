#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of the current process.
namespace platform {

// The arguments as text, element 0 the program path (Windows: the command
// line split by CommandLineToArgvW, UTF-16 turned into UTF-8 with an
// unpaired surrogate shown as U+FFFD; stand-in: the bytes as given). Read anew
// on every call.
std::vector<std::string> process_arguments();

// Stand-in test support only: VELQUIST_STANDIN_EXIT_AFTER_START=<code> asks a
// started program to exit with that code once its event loop runs, the way a
// user's quit does, so tests can end a started program. Windows: never.
std::optional<int> standin_exit_after_start_code();

}  // namespace platform
