#pragma once

#include <memory>
#include <string>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// Clipboard changes as a queue to look at without waiting: a hidden
// message-only window on the calling thread that is a clipboard format
// listener. Created, read and shut down on one thread.
namespace velquist_lib::commands::clipboard {

class ClipboardChangeNotifier {
 public:
  virtual ~ClipboardChangeNotifier() = default;
  // True when a change notification was pending (and is now taken).
  virtual core::Result<bool> take_pending() = 0;
};

// The error text when the window or the listener cannot be made.
core::Result<std::unique_ptr<ClipboardChangeNotifier>> create_clipboard_change_notifier();

}  // namespace velquist_lib::commands::clipboard
