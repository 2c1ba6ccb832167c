#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "path": text operations on paths of this system (join {paths}, resolve
// {paths}, dirname {path}, basename {path, ext?}, extname {path}, normalize
// {path}, is_absolute {path}). Nothing touches the file system except
// resolve, which starts from the current folder.
Service path_service();

}  // namespace shell::services
