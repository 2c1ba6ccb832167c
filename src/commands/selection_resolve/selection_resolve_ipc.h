#pragma once

#include "src/shell/command_rows.h"

// resolve_selection_capture {request}: captures the user's selection on the
// blocking pool; the request is stamped where it arrives.
namespace velquist_lib::commands::selection_resolve {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::selection_resolve
