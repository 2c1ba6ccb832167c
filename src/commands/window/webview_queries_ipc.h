#pragma once

#include "src/shell/invoke.h"

// The renderer's read-only questions about the application's webviews.
namespace velquist_lib::command_wrappers {

// No arguments: the labels of the webviews serving their own window.
void list_application_webview_labels(shell::Invoke call);
// {"navigationGeneration"}: from the main page only; the ready projection receivers.
void list_ready_runtime_projection_consumer_labels(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
