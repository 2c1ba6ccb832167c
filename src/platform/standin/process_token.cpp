#include "src/platform/process_token.h"

#include "src/platform/kernel_objects.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform {

core::Result<std::string, UserSidFailure> read_current_user_sid() {
  if (auto fault = standin::current_desktop()->faults().take("OpenProcessToken")) {
    return std::unexpected(UserSidFailure{UserSidStep::open_token, fault->code});
  }
  auto sid = current_process_user_sid();
  if (!sid) return std::unexpected(UserSidFailure{UserSidStep::query_token, sid.error().code});
  return *sid;
}

}  // namespace platform
