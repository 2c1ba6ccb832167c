#include "src/platform/standin/desktop/control_ops.h"

namespace platform::standin {

// The content modules' rows (applications, text, clipboard, screen) join here.
void register_content_control_ops(ControlOpTable&) {}

}  // namespace platform::standin
