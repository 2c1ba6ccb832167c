#pragma once

#include <string_view>

namespace platform {

// The start of the failure text of create_webview_environment when another
// process's runtime holds the user-data folder.
inline constexpr std::string_view webview_user_data_folder_in_use_text =
    "the webview user-data folder is in use by another process";

}  // namespace platform
