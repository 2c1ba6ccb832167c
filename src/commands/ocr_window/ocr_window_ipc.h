#pragma once

#include "src/shell/command_rows.h"

// The OCR result window over IPC. On the blocking pool, answering
// {hostLabel, reused} or the lease id, or the host's failure record
// {code, stage, reason, timedOut, cause}:
//   show_ocr_window {revealIntent?, activityLeaseId?}, ensure_ocr_window.
// On the main thread:
//   finish_ocr_window_preparation {activityLeaseId} -> null,
//   get_ocr_window_host_state -> {hostLabel, present, ready, visible},
//   get_ocr_pinned -> boolean, set_ocr_pinned {pinned} -> null,
//   set_ocr_auto_hide {enabled} -> null.
namespace velquist_lib::commands::ocr_window {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::ocr_window
