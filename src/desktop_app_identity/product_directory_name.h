#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

// The product directory name: the folder under the user's local application
// data that holds every file of this build channel ("Velquist", "Velquist
// (Local)", ...).
namespace velquist_lib::desktop_app_identity {

// Used while no name has been initialised.
inline constexpr std::string_view default_product_directory_name = "Velquist";

// The identity table's name for the identifier, else the fixed test and
// WebDriver names, else "unknown app identifier for product directory name:
// {identifier}".
core::Result<std::string> product_directory_name_for_app_identifier(
    std::string_view app_identifier);

// A single, non-empty path segment without surrounding white space.
core::Result<std::string> validate_product_directory_name(std::string_view name);

}  // namespace velquist_lib::desktop_app_identity
