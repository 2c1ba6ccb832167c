#include "src/extension_processes/environment_baseline.h"

#include <gtest/gtest.h>

#include "src/core/utf.h"

namespace {

using namespace velquist_lib::extension_processes;
using platform::EnvironmentSourceValue;

constexpr std::uint32_t sz = 1;
constexpr std::uint32_t expand_sz = 2;
constexpr std::uint32_t dword = 4;
constexpr std::uint32_t multi_sz = 7;

std::vector<std::uint8_t> utf16(std::u16string_view text, bool terminate = true) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (terminate) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

EnvironmentSourceValue value(std::string name, std::string text, std::uint32_t type = sz) {
  return {std::move(name), type, utf16(core::utf8_to_utf16(text))};
}

EnvironmentSources windows_sources() {
  EnvironmentSources sources;
  sources.rules = PathRules{true};
  sources.has_system32 = [](const std::string& root) { return root == "C:\\Windows"; };
  return sources;
}

TEST(ExtensionProcessEnvironmentBaseline, JoinsMachineAndUserPath) {
  struct Case {
    std::optional<std::string> machine;
    std::optional<std::string> user;
    std::string path;
  };
  const Case cases[] = {
      {"C:\\M", "C:\\U", "C:\\M;C:\\U"},
      {"C:\\M", std::nullopt, "C:\\M"},
      {std::nullopt, "C:\\U", "C:\\U"},
  };
  for (const auto& c : cases) {
    auto sources = windows_sources();
    if (c.machine) sources.machine.push_back(value("Path", *c.machine));
    if (c.user) sources.user.push_back(value("PATH", *c.user));
    EXPECT_EQ(build_environment_baseline(sources).at("PATH"), c.path);
  }
}

TEST(ExtensionProcessEnvironmentBaseline, MergesExpandsAndLeavesNamesOut) {
  auto sources = windows_sources();
  sources.machine = {value("TEMP", "C:\\MachineTemp"),
                     value("SystemRoot", "C:\\Windows"),
                     value("Tools", "%SystemRoot%\\system32", expand_sz),
                     value("Missing", "%NOSUCHNAME%\\x"),
                     value("Half", "50%"),
                     value("Twin", "a%%b"),
                     value("Number", "1", dword),
                     value("List", std::string("a") + '\0' + "b", multi_sz),
                     value("VITE_PORT", "1"),
                     value("Sentry_Dsn", "secret"),
                     value("PROMPT", "$P"),
                     value("_", "x"),
                     value("UsesVite", "port %vite_port%")};
  sources.user = {value("temp", "C:\\UserTemp"), value("Bin", "%USERPROFILE%\\bin")};
  sources.volatile_values = {value("USERPROFILE", "C:\\Users\\a")};
  const auto baseline = build_environment_baseline(sources);
  EXPECT_EQ(baseline.at("TEMP"), "C:\\UserTemp");
  EXPECT_EQ(baseline.at("TOOLS"), "C:\\Windows\\system32");
  EXPECT_EQ(baseline.at("MISSING"), "%NOSUCHNAME%\\x");
  EXPECT_EQ(baseline.at("HALF"), "50%");
  EXPECT_EQ(baseline.at("TWIN"), "a%%b");
  EXPECT_FALSE(baseline.contains("NUMBER"));
  EXPECT_EQ(baseline.at("LIST"), "a\nb");
  EXPECT_EQ(baseline.at("BIN"), "C:\\Users\\a\\bin");
  EXPECT_EQ(baseline.at("USESVITE"), "port 1");
  for (const char* gone : {"VITE_PORT", "SENTRY_DSN", "PROMPT", "_"})
    EXPECT_FALSE(baseline.contains(gone)) << gone;
}

TEST(ExtensionProcessEnvironmentBaseline, SelfReferenceGrowsForEightPasses) {
  const std::map<std::string, std::string> registry_map{{"PATH", "%PATH%;x"}};
  std::string expected = "%PATH%;x";
  for (int pass = 0; pass < max_expansion_passes; ++pass)
    expected = std::string("%PATH%;x") + expected.substr(6);
  EXPECT_EQ(expand_environment_value("%PATH%;x", registry_map), expected);
}

TEST(ExtensionProcessEnvironmentBaseline, RepairsSystemRootFromThisProgram) {
  struct Case {
    std::optional<std::string> own;
    std::optional<std::string> root;
  };
  const Case cases[] = {
      {"C:\\Windows", "C:\\Windows"},
      {"Windows", std::nullopt},
      {"D:\\NoSuch", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto sources = windows_sources();
    sources.machine = {value("WinDir", "%SystemRoot%")};
    sources.own_system_root = c.own;
    const auto baseline = build_environment_baseline(sources);
    if (c.root) {
      EXPECT_EQ(baseline.at("SYSTEMROOT"), *c.root);
      EXPECT_EQ(baseline.at("WINDIR"), *c.root);
    } else {
      EXPECT_FALSE(baseline.contains("SYSTEMROOT"));
      EXPECT_EQ(baseline.at("WINDIR"), "%SystemRoot%");
    }
  }
}

}  // namespace
