#pragma once

#include <string_view>

// The build facts fixed when the program is built.
namespace velquist_lib::build_facts {

// The commit the program was built from, 40 lower-case hexadecimal digits:
// the release input when one is given, else the checkout's HEAD at build
// time, else forty zeros (a build outside any checkout).
std::string_view build_revision();
// "release".
std::string_view build_mode();

}  // namespace velquist_lib::build_facts
