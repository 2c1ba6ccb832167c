#pragma once

#include "src/platform/standin/desktop/control_ops.h"

namespace platform::standin {

// "page.eval" {label, script} -> {value}; "page.shot" {label} -> {png (Base64)}.
void register_page_control_ops(ControlOpTable& table);

}  // namespace platform::standin
