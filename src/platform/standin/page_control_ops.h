#pragma once

#include "src/platform/standin/desktop/control_ops.h"

namespace platform::standin {

// "page.eval" {label, script} -> {value}; "page.shot" {label} -> {png (Base64)};
// "tray.menu" {pick?} -> {open, items [{id, text}], picked?}, failing with
// "the tray menu is not open" while the capsule page shows no menu.
void register_page_control_ops(ControlOpTable& table);

}  // namespace platform::standin
