#pragma once

#include "src/shell/command_rows.h"

// send_region_translation_toolbar_intent over IPC: the toolbar page's
// buttons reach the renderer as "region-translation:intent" events; only
// the toolbar's webview may send them; main thread.
namespace velquist_lib::commands::region_translation_toolbar {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::region_translation_toolbar
