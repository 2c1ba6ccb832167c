#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "notification": desktop notifications under the app's identifier.
//   is_permission_granted: whether the system lets the app notify (its
//     toast setting is enabled); answers a boolean.
//   request_permission: the system asks nothing more; answers "granted" or
//     "denied" from the same setting.
//   notify {options: {title, body?}}: shows one toast; answers null, or the
//     system's failure.
Service notification_service();

}  // namespace shell::services
