#include "src/lib/managed_image_folder.h"

namespace velquist_lib {

std::string managed_image_folder_name(std::string_view app_identifier) {
  std::string name = "velquist-images-";
  for (char c : app_identifier) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    name += kept ? c : '_';
  }
  return name;
}

}  // namespace velquist_lib
