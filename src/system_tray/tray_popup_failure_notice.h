#pragma once

#include <string_view>

#include "src/core/result.h"

// The capsule's word that the tray popup could not open, told to the user as
// a toast. Any thread; only the window "capsule" may ask.
namespace velquist_lib::commands::system_tray {

inline constexpr std::size_t max_popup_failure_body_bytes = 512;

// "extension-" and 1 to 64 of A-Z, a-z, 0-9, "-".
bool is_extension_diagnostic_id(std::string_view text);

// Checks caller, body and id in that order; a switched-off notification is
// logged and answered as success. app_id names the notifier and the toast.
core::Status notify_tray_popup_open_failure(std::string_view caller_label, std::string_view app_id,
                                            std::string_view body, std::string_view diagnostic_id);

}  // namespace velquist_lib::commands::system_tray
