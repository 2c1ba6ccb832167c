#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "window": the basics of the shell's windows. Every command acts on the
// window named by the optional `label` argument, else on the calling window.
//   get_all_windows -> [label]; title; is_visible; is_focused;
//   inner_position / outer_position -> {x, y}; inner_size / outer_size ->
//   {width, height}; show; hide; set_focus; close; destroy;
//   set_position {value: {x, y}}; set_size {value: {width, height}};
//   minimize; unminimize; maximize; unmaximize; toggle_maximize;
//   is_minimized; is_maximized
//   (a value may also come wrapped as {"Physical": {...}}).
Service window_service();

}  // namespace shell::services
