#include "src/extension_processes/process_error.h"

#include <array>

namespace velquist_lib::extension_processes {

namespace {

struct KindTexts {
  std::string_view code;
  std::string_view name;
};

constexpr std::array<KindTexts, 11> kind_texts = {{
    {"invalid_options", "InvalidOptions"},
    {"command_not_found", "CommandNotFound"},
    {"spawn_failed", "SpawnFailed"},
    {"process_not_found", "ProcessNotFound"},
    {"owner_mismatch", "OwnerMismatch"},
    {"session_inactive", "SessionInactive"},
    {"invocation_closed", "InvocationClosed"},
    {"stdin_closed", "StdinClosed"},
    {"io_failed", "IoFailed"},
    {"wait_failed", "WaitFailed"},
    {"termination_failed", "TerminationFailed"},
}};

}  // namespace

std::string_view error_code_text(ExtensionProcessErrorKind kind) {
  return kind_texts[static_cast<std::size_t>(kind)].code;
}

std::string_view error_kind_name(ExtensionProcessErrorKind kind) {
  return kind_texts[static_cast<std::size_t>(kind)].name;
}

core::Json to_json(const ExtensionProcessError& error) {
  return core::Json{{"code", std::string(error_code_text(error.kind))}, {"message", error.message}};
}

}  // namespace velquist_lib::extension_processes
