#pragma once

#include <string>
#include <string_view>

namespace velquist_lib {

// "velquist-images-" and the application identifier with every character
// but ASCII letters, digits and "-" replaced by "_"; the folder lies in the
// user's own temporary folder.
std::string managed_image_folder_name(std::string_view app_identifier);

}  // namespace velquist_lib
