#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "dialog":
//   open {options?: {filters?: [{name, extensions: [text]}], multiple?: bool}}:
//     the system's open-file dialog, shown on the main thread while a worker
//     of the blocking pool waits; answers null when the user cancelled, else
//     the picked entry (a path, or the URL the dialog gave), or with
//     `multiple` every picked entry in a list.
// The other commands of the service ("message", "save") are the program's
// to add. Which windows may call "open" is the admission's decision.
Service dialog_service();

}  // namespace shell::services
