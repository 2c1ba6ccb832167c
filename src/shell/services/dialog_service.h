#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "dialog", each dialog shown on the main thread while a worker of the
// blocking pool waits for it:
//   open {options?: {filters?: [{name, extensions: [text]}], multiple?: bool}}:
//     the system's open-file dialog; answers null when the user cancelled,
//     else the picked entry (a path, or the URL the dialog gave), or with
//     `multiple` every picked entry in a list.
//   save {options?: {title?, defaultPath?, filters?}}: the system's save-file
//     dialog; answers the chosen path, or null when the user cancelled.
//   message {message, title?, kind?: "info" | "warning" | "error",
//     buttons?: "Ok" | "OkCancel" | "YesNo" | "YesNoCancel"}: a message box
//     (ask and confirm are its YesNo and OkCancel forms); answers the button
//     the user chose, "Ok", "Cancel", "Yes" or "No". The title defaults to the
//     application's name.
// Which windows may call them is the admission's decision.
Service dialog_service();

}  // namespace shell::services
