#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/upgrade_acceptance/upgrade_acceptance.h"
#include "src/windows_run_mode/transition_child_context.h"

// The special command-line roles of the program, checked in a fixed order
// before a normal start: the elevated recovery helper, the installer
// relaunch, the administrator task entry, the run-mode transition child, the
// desktop build contract check and upgrade acceptance.
namespace velquist_lib {

inline constexpr std::string_view desktop_build_contract_switch = "--desktop-build-contract";

struct SpecialModeServices {
  std::string bundle_identifier;
  std::uint32_t process_id = 0;
  // The process arguments, read anew.
  std::function<std::vector<std::string>()> read_process_arguments;
  // The desktop build contract check over the arguments: the line to print
  // on success, or the error code text.
  std::function<core::Result<std::string>(const std::vector<std::string>&)>
      run_desktop_build_contract_check;
  desktop_app_identity::StorageRoots* roots = nullptr;
  UpgradeAcceptanceSessionSlot* sessions = nullptr;
};

struct SpecialModeOutcome {
  // Set when the process ends here: 0 after `output` (when not empty) and a
  // line break on standard output, or 2 after `error` and a line break on
  // standard error.
  std::optional<int> exit_code;
  std::string output;
  std::string error;
  // Otherwise what the normal start works with.
  std::vector<std::string> args;
  std::optional<windows_run_mode::TransitionChildContext> transition_child;
  bool upgrade_acceptance_active = false;
  bool production = false;
};

// Checks the roles in order; the first that is present decides. Writes no
// log and no trace.
SpecialModeOutcome dispatch_special_modes(std::vector<std::string> args,
                                          const SpecialModeServices& services);

}  // namespace velquist_lib
