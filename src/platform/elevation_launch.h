#pragma once

#include <string>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/processes.h"

// Starting the program again in the other run mode. Elevated: ShellExecuteExW
// with the verb "runas", which shows the elevation prompt. Unelevated: the
// desktop's shell starts it with its own token, so the new process does not
// inherit this one's elevation. The stand-in starts a real process whose
// token the model reads as high or medium integrity; its elevation prompt is
// accepted unless a test scripts "ShellExecuteExW" to fail (with
// error_code::cancelled, the user declining).
namespace platform {

enum class ElevatedWindow { shown, hidden };

// `parameters` is one command line of arguments that hold no spaces. Answers
// the started process (synchronize and query rights), or an empty handle when
// the system gave none. Fails with error_code::cancelled (1223) when the user
// declines the prompt.
Win32Result<ProcessHandle> launch_elevated(const std::string& program,
                                           const std::string& parameters,
                                           ElevatedWindow window = ElevatedWindow::shown);

// Through the desktop shell; the error names the failing step and its code.
core::Status launch_through_desktop_shell(const std::string& program, const std::string& parameters,
                                          const std::string& directory);

}  // namespace platform
