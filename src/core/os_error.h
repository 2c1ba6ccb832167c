#pragma once

#include <string>
#include <string_view>

namespace core {

// An operating-system failure as the product reports it: the system's message
// followed by " (os error N)".
struct OsError {
  int code = 0;
  std::string message;  // the system's own message, without the code suffix

  std::string text() const;
};

// "{message} (os error {code})".
std::string os_error_text(int code, std::string_view system_message);

// "{context}: {message} (os error {code})".
std::string os_error_text(std::string_view context, const OsError& error);

}  // namespace core
