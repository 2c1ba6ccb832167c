#pragma once

#include "src/shell/command_rows.h"

// The renderer's read-only questions about the application's webviews; main
// thread.
//
// list_application_webview_labels (no arguments): the labels of the webviews
// serving their own window. list_ready_runtime_projection_consumer_labels
// {"navigationGeneration"}: from the main page only; the ready projection
// receivers.
namespace velquist_lib::commands::window::webview_queries {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::webview_queries
