#pragma once

#include <string_view>

namespace platform {

// The start of the failure text of create_webview_environment when another
// process's runtime holds the user-data folder.
inline constexpr std::string_view webview_user_data_folder_in_use_text =
    "the webview user-data folder is in use by another process";

// The start of the failure text when the user-data folder's lock file cannot
// be opened (a read-only or full data folder).
inline constexpr std::string_view webview_user_data_lock_unavailable_text =
    "cannot open webview user-data lock";

}  // namespace platform
