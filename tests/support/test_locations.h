#pragma once

#include <filesystem>

namespace test_support {

// This build's folder (its programs lie under it) and the checked-in fixtures. Only
// test_locations.cpp knows the clone's absolute paths, so every other test unit compiles
// the same in any clone and is taken from the compiler cache.
std::filesystem::path build_folder();
std::filesystem::path fixtures_folder();

}  // namespace test_support
