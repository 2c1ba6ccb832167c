#pragma once

#include "src/shell/invoke.h"

// Moves images between the managed image store and the history's files.
namespace velquist_lib::command_wrappers {

// {handle}: the managed image copied into the history, answered as the
// leased artifact record of a history write.
void snapshot_managed_image_to_history(shell::Invoke call);
// {managedPath}: the artifact registered as a new managed image, answered as
// its handle.
void import_history_artifact(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
