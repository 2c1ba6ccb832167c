#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/test_locations.h"

// Shared by the start-up tests: a fresh folder per test and file helpers.
namespace startup_test {

namespace fs = std::filesystem;

// The built program the process tests start.
inline const std::string velquist_program = test_support::build_folder().string() + "/src/velquist";

// A token in the form the program makes them (a version-4 UUID).
inline const std::string sample_token = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("velquist-startup-") {}
};

using test_support::folder_names;
using test_support::lines_of;
using test_support::read_bytes;
using test_support::write_bytes;

}  // namespace startup_test
