#pragma once

#include "src/shell/command_rows.h"

// The site icon cache over IPC, as tasks of the runtime: a request id
// prepared and cancelled, an icon fetched as a data URL, and one stored as a
// cache object. Fetch and store fail with the site icon error's record.
namespace velquist_lib::commands::site_icon_cache {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::site_icon_cache
