#pragma once

#include "src/shell/invoke.h"

// The main renderer's answers to a later launch's reveal challenge, and the
// hand-over of the launches that reached the program before the renderer.
namespace velquist_lib::command_wrappers {

void pending_single_instance_reveal_challenges(shell::Invoke call);
void acknowledge_single_instance_reveal(shell::Invoke call);
void deep_link_take_pending_single_instance_urls(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
