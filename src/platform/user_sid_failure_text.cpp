#include "src/platform/process_token.h"
#include "src/platform/system_messages.h"

namespace platform {

std::string user_sid_failure_text(const UserSidFailure& failure) {
  switch (failure.step) {
    case UserSidStep::open_token:
      return "open process token: " + win32_error_text(failure.last_error);
    case UserSidStep::query_token_size:
      return "query token user size";
    case UserSidStep::query_token:
      return "query token user: " + win32_error_text(failure.last_error);
    case UserSidStep::format_sid:
      return "format token user SID: " + win32_error_text(failure.last_error);
    case UserSidStep::decode_sid:
      return "decode token user SID: unpaired surrogate in UTF-16 text";
  }
  return "query token user size";
}

}  // namespace platform
