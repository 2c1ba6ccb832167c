#pragma once

// The child processes extensions started. The process commands are not
// built yet, so the registry never holds one.
namespace velquist_lib::commands::extension_process {

struct ExtensionProcessRegistry {};

}  // namespace velquist_lib::commands::extension_process
