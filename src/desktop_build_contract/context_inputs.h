#pragma once

#include <string>
#include <vector>

#include "src/application_context/application_context.h"
#include "src/desktop_build_contract/build_contract_check.h"

namespace velquist_lib::desktop_build_contract {

// The bundle identifier, product name and asset lookup of the context, and
// the crash-report endpoint the build carries.
BuildContractInputs build_contract_inputs(const application_context::ApplicationContext& context);

// The check mode on the process's standard output and error; returns the
// exit code (0 or 2).
int run_desktop_build_contract_mode(const std::vector<std::string>& args,
                                    const application_context::ApplicationContext& context);

}  // namespace velquist_lib::desktop_build_contract
