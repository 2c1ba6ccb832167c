#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "app": name, version and identifier of the application.
Service app_service();

}  // namespace shell::services
