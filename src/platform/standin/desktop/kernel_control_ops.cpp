#include "src/platform/standin/desktop/control_ops.h"

namespace platform::standin {

void register_kernel_control_ops(ControlOpTable&) {}

}  // namespace platform::standin
