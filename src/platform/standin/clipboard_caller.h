#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/faults.h"

namespace platform::standin {

// A clipboard call as a view of the current desktop's clipboard; the caller
// is the calling thread's model thread.
struct ClipboardCaller {
  std::shared_ptr<Desktop> desktop = current_desktop();
  ClipboardModel& model = clipboard_model(*desktop);
  ThreadId thread = desktop->current_thread();

  // A scripted failure of this call, after any scripted delay or block.
  std::optional<Win32Error> fault(std::string_view call) {
    std::optional<Fault> scripted = desktop->faults().take(call);
    if (scripted && scripted->mode == FaultMode::fail) return Win32Error{scripted->code};
    return std::nullopt;
  }
};

}  // namespace platform::standin
