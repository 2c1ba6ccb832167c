#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "opener": reveal_item_in_dir {paths: [absolute path, ...]} shows each
// existing item selected in its folder in the file manager; answers null,
// or the first failure's text. Which windows may call it is the
// admission's decision.
Service opener_service();

}  // namespace shell::services
