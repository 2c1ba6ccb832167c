#pragma once

#include "src/shell/invoke.h"

// The router commands of the main renderer and the open-action commands any
// window may call.
namespace velquist_lib::command_wrappers {

void application_action_router_ready(shell::Invoke call);
void application_action_startup_failed(shell::Invoke call);
void application_action_router_update_display_model(shell::Invoke call);
void application_action_router_ack(shell::Invoke call);
void open_application_action(shell::Invoke call);
void open_main_destination(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
