#pragma once

#include "src/shell/invoke.h"

// The history artifact commands over IPC: writing, lease release, start-up
// recovery and deletion in the history folder. File work runs on the
// blocking pool, except the finish of recovery, which is synchronous.
namespace velquist_lib::command_wrappers {

void write_history_artifact(shell::Invoke call);
void release_history_artifact_write_lease(shell::Invoke call);
void recover_history_artifact_files(shell::Invoke call);
void finish_history_artifact_startup_recovery(shell::Invoke call);
void delete_history_artifact(shell::Invoke call);
void delete_inactive_history_artifact(shell::Invoke call);
void delete_ocr_capture(shell::Invoke call);
void get_ocr_history_size(shell::Invoke call);
// Answers the artifact's bytes as they are stored, as a bytes answer.
void read_history_artifact(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
