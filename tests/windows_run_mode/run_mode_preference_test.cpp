// The run-mode preference at start, on a real local.json: a stored choice
// stands; without one, a store of the older layout (`__version` a whole
// number from 1 to 5) is taken to have run as administrator, everything else
// as ordinary, and the choice is written.
#include "src/windows_run_mode/run_mode_preference.h"

#include <gtest/gtest.h>

#include <string>

#include "src/client_kv_store/store_files.h"
#include "tests/support/test_files.h"

namespace {

namespace kv = velquist_lib::client_kv_store;
namespace wrm = velquist_lib::windows_run_mode;

TEST(RunModePreferenceBootstrap, AnOlderStoreLayoutMeansAdministrator) {
  struct Case {
    const char* name;
    std::string local_json;  // empty: no file
    wrm::WindowsRunMode chosen;
  };
  const Case cases[] = {
      {"no file", "", wrm::WindowsRunMode::ordinary},
      {"no version", R"({"other":1})", wrm::WindowsRunMode::ordinary},
      {"version 1", R"({"__version":1})", wrm::WindowsRunMode::administrator},
      {"version 3", R"({"__version":3})", wrm::WindowsRunMode::administrator},
      {"version 5", R"({"__version":5})", wrm::WindowsRunMode::administrator},
      {"version 3.0", R"({"__version":3.0})", wrm::WindowsRunMode::administrator},
      {"version 0", R"({"__version":0})", wrm::WindowsRunMode::ordinary},
      {"version 6", R"({"__version":6})", wrm::WindowsRunMode::ordinary},
      {"version -3", R"({"__version":-3})", wrm::WindowsRunMode::ordinary},
      {"version 2.5", R"({"__version":2.5})", wrm::WindowsRunMode::ordinary},
      {"version as text", R"({"__version":"3"})", wrm::WindowsRunMode::ordinary},
      {"a stored choice stands", R"({"__version":3,"local.windows.runMode":"ordinary"})",
       wrm::WindowsRunMode::ordinary},
      {"an invalid choice is replaced", R"({"__version":2,"local.windows.runMode":"Admin"})",
       wrm::WindowsRunMode::administrator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder("velquist-run-mode-preference-");
    if (!c.local_json.empty())
      test_support::write_bytes(folder.root() / "local.json", c.local_json);
    const kv::StoreContext store{kv::fixed_config_dir(folder.root()), nullptr, {}};
    auto chosen = wrm::bootstrap_windows_run_mode_preference(store);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, c.chosen);
    // Written, and read back as the stored choice from now on.
    auto stored = wrm::read_stored_run_mode_preference(store);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, c.chosen);
  }
}

}  // namespace
