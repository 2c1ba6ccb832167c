#pragma once

#include <memory>

#include "src/shell/admission.h"
#include "src/shell_permissions/command_authority.h"

namespace velquist_lib::shell_permissions {

// The shell's admission of "plugin:" calls, answered from the authority: the
// admitted grants with their scope references, or a refusal, which the shell
// answers "Command {} not allowed by ACL".
shell::AdmissionHook make_admission_hook(std::shared_ptr<const ShellCommandAuthority> authority);

}  // namespace velquist_lib::shell_permissions
