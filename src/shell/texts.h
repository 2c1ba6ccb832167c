#pragma once

#include <string>
#include <string_view>

// The answers the shell itself gives to calls it does not hand on.
namespace shell {

// "Command {} not found"
std::string command_not_found_text(std::string_view command);
// "Command {} not allowed by ACL"
std::string command_refused_text(std::string_view command);

}  // namespace shell
