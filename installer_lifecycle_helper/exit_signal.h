#pragma once

#include <string>
#include <string_view>

// Asking a running program to exit: the event it published in its exit
// signal file is opened and set once. Never waits for the program to end.
namespace installer_lifecycle_helper {

// "signaled", "not_found" or "unknown".
std::string signal_installer_exit();

// The file's text, trailing CR and LF removed, when it is the exact event
// prefix and 32 hexadecimal digits of either case.
bool is_accepted_event_name(std::string_view text);

}  // namespace installer_lifecycle_helper
