#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "process": exit {code} (0 when absent) and restart.
Service process_service();

}  // namespace shell::services
