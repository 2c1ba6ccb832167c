#pragma once

#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/system_tray/tray_activation.h"

namespace shell {
class App;
}  // namespace shell

// The capsule listener's two commands. Main thread; only the window
// "capsule" may call them.
namespace velquist_lib::commands::system_tray {

// The new lease; a popup that waited is emitted now.
core::Result<std::uint64_t> tray_activation_listener_ready(shell::App& app,
                                                           TrayActivationDelivery& delivery,
                                                           std::string_view caller_label);
core::Status tray_activation_listener_not_ready(TrayActivationDelivery& delivery,
                                                std::string_view caller_label,
                                                std::uint64_t listener_lease);

}  // namespace velquist_lib::commands::system_tray
