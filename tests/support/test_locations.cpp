#include "tests/support/test_locations.h"

namespace test_support {

std::filesystem::path build_folder() {
  return VELQUIST_BINARY_DIR;
}

std::filesystem::path fixtures_folder() {
  return VELQUIST_TEST_FIXTURES_DIR;
}

}  // namespace test_support
