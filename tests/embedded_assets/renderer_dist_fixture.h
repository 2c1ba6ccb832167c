#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_locations.h"

namespace velquist_lib::embedded_assets::test {

// The renderer build the fixture asset table is generated from.
inline const std::filesystem::path fixture_root = test_support::fixtures_folder() / "renderer_dist";

// A fixture file's bytes as the build left them.
inline std::string fixture_bytes(const std::string& relative) {
  std::ifstream in(fixture_root / relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace velquist_lib::embedded_assets::test
