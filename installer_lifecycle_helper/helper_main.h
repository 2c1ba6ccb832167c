#pragma once

#include <string>
#include <vector>

// The companion's entry: one subcommand per run, at most one result line
// on standard output, and the exit code its outcome selects.
namespace installer_lifecycle_helper {

// The arguments after the program path; answers the exit code.
int helper_main(const std::vector<std::string>& arguments);

}  // namespace installer_lifecycle_helper
