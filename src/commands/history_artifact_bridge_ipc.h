#pragma once

#include "src/shell/command_rows.h"

// The managed-image side of history artifacts over IPC, on the blocking
// pool: a snapshot of a managed image into the history folder, and the
// import of an artifact back as a managed image. Every failure is the
// managed image error's record.
namespace velquist_lib::commands::history_artifacts::bridge {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::history_artifacts::bridge
