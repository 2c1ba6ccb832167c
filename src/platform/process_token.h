#pragma once

#include <cstdint>
#include <string>

#include "src/core/result.h"

// The user of the calling process's token, read step by step, so a caller
// can say which step failed. Windows: advapi32; the stand-in: the user's id.
namespace platform {

enum class UserSidStep {
  open_token,        // OpenProcessToken(TOKEN_QUERY)
  query_token_size,  // GetTokenInformation(TokenUser) reported 0 bytes needed
  query_token,       // GetTokenInformation(TokenUser)
  format_sid,        // ConvertSidToStringSidW
  decode_sid,        // the text was not well-formed UTF-16
};

struct UserSidFailure {
  UserSidStep step = UserSidStep::open_token;
  std::uint32_t last_error =
      0;  // GetLastError() at the failing call; 0 for the last two steps' own checks
};

// The string form of the token user's SID ("S-1-5-21-...").
core::Result<std::string, UserSidFailure> read_current_user_sid();

// The failed step in the system's words: "query token user: Access is
// denied. (os error 5)"; an unopened token reads "open process token: ...".
std::string user_sid_failure_text(const UserSidFailure& failure);

}  // namespace platform
