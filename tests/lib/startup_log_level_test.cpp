#include "src/lib/startup_log_level.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace rl = velquist_lib::runtime_logging;
using startup_test::TempFolder;
using startup_test::write_bytes;

TEST(StartupLogLevel, FromRealLocalStoreFiles) {
  struct Case {
    std::string label;
    std::optional<std::string> local_json;  // nothing: no file
    bool ci;
    std::optional<rl::ConfiguredLogLevel> configured;
    rl::EffectiveLogLevel effective;
    rl::LogLevelSource source;
    std::string error_before_path;  // the error up to " in {path}" or the path; empty: none
  };
  const std::vector<Case> cases = {
      {"absent file", std::nullopt, false, std::nullopt, rl::EffectiveLogLevel::info,
       rl::LogLevelSource::release_default, ""},
      {"absent file under CI", std::nullopt, true, std::nullopt, rl::EffectiveLogLevel::warn,
       rl::LogLevelSource::test_ci_default, ""},
      {"absent key", R"({"local.other":1})", false, std::nullopt, rl::EffectiveLogLevel::info,
       rl::LogLevelSource::release_default, ""},
      {"debug", R"({"local.app.logLevel":"debug"})", false, rl::ConfiguredLogLevel::debug,
       rl::EffectiveLogLevel::debug, rl::LogLevelSource::local_setting, ""},
      {"debug under CI", R"({"local.app.logLevel":"debug"})", true, rl::ConfiguredLogLevel::debug,
       rl::EffectiveLogLevel::debug, rl::LogLevelSource::local_setting, ""},
      {"off", R"({"local.app.logLevel":"off"})", true, rl::ConfiguredLogLevel::off,
       rl::EffectiveLogLevel::off, rl::LogLevelSource::local_setting, ""},
      {"trace is not a stored level", R"({"local.app.logLevel":"trace"})", false, std::nullopt,
       rl::EffectiveLogLevel::info, rl::LogLevelSource::release_default,
       "invalid local.app.logLevel in "},
      {"trace under CI", R"({"local.app.logLevel":"trace"})", true, std::nullopt,
       rl::EffectiveLogLevel::warn, rl::LogLevelSource::test_ci_default,
       "invalid local.app.logLevel in "},
      {"array file", R"(["debug"])", false, std::nullopt, rl::EffectiveLogLevel::info,
       rl::LogLevelSource::release_default, "local store must be a JSON object in "},
      {"bad envelope", R"({"local.app.logLevel":{"__velquistStoreEnvelope":1,"value":"debug"}})",
       false, std::nullopt, rl::EffectiveLogLevel::info, rl::LogLevelSource::release_default,
       "invalid local.app.logLevel envelope in "},
      {"not JSON", "{", true, std::nullopt, rl::EffectiveLogLevel::warn,
       rl::LogLevelSource::test_ci_default, "parse "},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path config = folder.root() / "config";
    if (c.local_json) write_bytes(config / "local.json", *c.local_json);
    const auto snapshot = velquist_lib::resolve_startup_runtime_log(
        velquist_lib::client_kv_store::fixed_config_dir(config), c.ci);
    EXPECT_EQ(snapshot.configured_level, c.configured) << c.label;
    EXPECT_EQ(snapshot.effective_level, c.effective) << c.label;
    EXPECT_EQ(snapshot.level_source, c.source) << c.label;
    const std::string path = (config / "local.json").string();
    EXPECT_EQ(snapshot.local_store_path, path) << c.label;
    if (c.error_before_path.empty()) {
      EXPECT_FALSE(snapshot.local_store_error) << c.label << ": " << *snapshot.local_store_error;
    } else if (c.error_before_path == "parse ") {
      ASSERT_TRUE(snapshot.local_store_error) << c.label;
      EXPECT_TRUE(snapshot.local_store_error->starts_with("parse " + path + ": "))
          << *snapshot.local_store_error;
    } else {
      EXPECT_EQ(snapshot.local_store_error, c.error_before_path + path) << c.label;
    }
  }
}

TEST(StartupLogLevel, StoreFolderUnavailable) {
  const auto snapshot = velquist_lib::resolve_startup_runtime_log(
      []() -> core::Result<fs::path> {
        return core::fail("active durable root is not initialized");
      },
      false);
  EXPECT_EQ(snapshot.local_store_path, std::nullopt);
  EXPECT_EQ(snapshot.local_store_error, "active durable root is not initialized");
  EXPECT_EQ(snapshot.effective_level, rl::EffectiveLogLevel::info);
}

}  // namespace
