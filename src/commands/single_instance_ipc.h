#pragma once

#include "src/shell/command_rows.h"

// The main renderer's answers to a later launch's reveal challenge
// (pending_single_instance_reveal_challenges, acknowledge_single_instance_reveal
// {requestId, navigationGeneration}), and the hand-over of the deep links of
// the launches that reached the program before the renderer
// (deep_link_take_pending_single_instance_urls); main thread.
namespace velquist_lib::commands::single_instance {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::single_instance
