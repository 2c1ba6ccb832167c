#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/lib/child_process.h"
#include "tests/support/test_files.h"
#include "tests/support/test_locations.h"

// One run's world for the companion as a child process: its own local and
// roaming data folders and stand-in root (registry, credentials, tasks and
// named objects), which this test process shares, so what it seeds through
// the ports the child sees.
namespace companion_test {

namespace fs = std::filesystem;

inline const std::string companion_program =
    test_support::build_folder().string() +
    "/installer_lifecycle_helper/velquist_installer_lifecycle_helper";
inline const std::string velquist_program = test_support::build_folder().string() + "/src/velquist";

using Environment = std::map<std::string, std::optional<std::string>>;

class Sandbox {
 public:
  Sandbox() : folder_("velquist-companion-") {
    fs::create_directories(local());
    fs::create_directories(roaming());
    fs::create_directories(standin());
    ::setenv("VELQUIST_STANDIN_ROOT", standin().c_str(), 1);
  }
  ~Sandbox() { ::unsetenv("VELQUIST_STANDIN_ROOT"); }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path root() const { return folder_.root(); }
  fs::path local() const { return root() / "local"; }
  fs::path roaming() const { return root() / "roaming"; }
  fs::path standin() const { return root() / "standin"; }
  fs::path product() const { return local() / "Velquist"; }

  Environment environment(const Environment& extra = {}) const {
    Environment environment = {
        {"LOCALAPPDATA", local().string()},
        {"APPDATA", roaming().string()},
        {"VELQUIST_STANDIN_ROOT", standin().string()},
        {"VELQUIST_APP_RESOURCE", std::nullopt},
        {"VELQUIST_INSTALL_ROOT", std::nullopt},
        {"CI", std::nullopt},
        {"VELQUIST_STANDIN_EXIT_AFTER_START", std::nullopt},
    };
    for (const char* proxy : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                              "http_proxy", "NO_PROXY", "no_proxy"}) {
      environment[proxy] = std::nullopt;
    }
    for (const auto& [name, value] : extra) environment[name] = value;
    return environment;
  }

  startup_test::ChildResult run(const std::vector<std::string>& args,
                                const Environment& extra = {}) const {
    std::vector<std::string> argv = {companion_program};
    for (const auto& arg : args) argv.push_back(arg);
    return startup_test::run_child(companion_program, argv, environment(extra));
  }

 private:
  test_support::TempFolder folder_;
};

}  // namespace companion_test
