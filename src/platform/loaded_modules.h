#pragma once

#include <string>
#include <vector>

#include "src/core/result.h"

// The code modules loaded into this process, as the system lists them.
namespace platform {

// Full paths in the system's listing order; the error is the failed
// snapshot's text (the listing ending early is not an error).
core::Result<std::vector<std::string>> loaded_module_paths();

}  // namespace platform
