#include "src/platform/process_token.h"

#include "src/platform/kernel_objects.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform {

core::Result<std::string, UserSidFailure> read_current_user_sid() {
  return current_process_user_sid();
}

}  // namespace platform
