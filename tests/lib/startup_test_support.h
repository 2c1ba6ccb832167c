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

// Shared by the start-up tests: a fresh folder per test and file helpers.
namespace startup_test {

namespace fs = std::filesystem;

class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("velquist-startup-") {}
};

using test_support::folder_names;
using test_support::lines_of;
using test_support::read_bytes;
using test_support::write_bytes;

}  // namespace startup_test
