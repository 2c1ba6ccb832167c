#pragma once

#include <functional>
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

// Told, once the shell's top-level browser is found and before anything is
// started, the process id of the shell's desktop window (0 when it cannot be
// read): the process whose token the started program gets.
using DesktopShellObserver = std::function<void(ProcessId shell_process_id)>;

// Through the desktop shell; the error names the failing step and its code.
// The stand-in's desktop shell is the process of the model's shell desktop
// window, whose integrity the started program gets (medium when there is none).
core::Status launch_through_desktop_shell(const std::string& program, const std::string& parameters,
                                          const std::string& directory,
                                          const DesktopShellObserver& before_launch = {});

}  // namespace platform
