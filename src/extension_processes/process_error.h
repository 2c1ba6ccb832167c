#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"

// The one failure record of every extension process command: a kind and the
// product's message, never a system text. On the IPC boundary it is
// {"code": <snake_case kind>, "message": <text>}.
namespace velquist_lib::extension_processes {

enum class ExtensionProcessErrorKind : std::uint8_t {
  invalid_options,
  command_not_found,
  spawn_failed,
  process_not_found,
  owner_mismatch,
  session_inactive,
  invocation_closed,
  stdin_closed,
  io_failed,
  wait_failed,
  termination_failed,
};

// "invalid_options", ...
std::string_view error_code_text(ExtensionProcessErrorKind kind);
// "InvalidOptions", ... as the log lines name a kind.
std::string_view error_kind_name(ExtensionProcessErrorKind kind);

struct ExtensionProcessError {
  ExtensionProcessErrorKind kind = ExtensionProcessErrorKind::io_failed;
  std::string message;
  bool operator==(const ExtensionProcessError&) const = default;
};

core::Json to_json(const ExtensionProcessError& error);

template <class T>
using ProcessResult = core::Result<T, ExtensionProcessError>;
using ProcessStatus = ProcessResult<void>;

inline std::unexpected<ExtensionProcessError> process_failure(ExtensionProcessErrorKind kind,
                                                              std::string message) {
  return std::unexpected(ExtensionProcessError{kind, std::move(message)});
}

// The messages more than one operation gives.
inline constexpr std::string_view session_inactive_text = "renderer session is not active";
inline constexpr std::string_view invocation_is_closed_text = "invocation is closed";

}  // namespace velquist_lib::extension_processes
