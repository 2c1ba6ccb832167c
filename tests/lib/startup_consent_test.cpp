// The stored consent a start applies, and the consent command of the running
// program writing what the next start reads.

#include "src/lib/startup_consent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "src/lib/store_command_states.h"
#include "src/observability/observability_state.h"
#include "src/platform/files.h"
#include "tests/lib/router_test_support.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace velquist_lib::testing {
namespace {

void write_settings(const std::filesystem::path& config, std::string_view text) {
  std::filesystem::create_directories(config);
  std::ofstream(config / "settings.json") << text;
}

TEST(StartupConsent, OnlyAStoredTrueIsConsent) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no settings.json
    bool consent;
  };
  const Case cases[] = {
      {"first start, no file", std::nullopt, false},
      {"no key", R"({"other": 1})", false},
      {"plain true", R"({"analytics.enabled": true})", true},
      {"plain false", R"({"analytics.enabled": false})", false},
      {"not a boolean", R"({"analytics.enabled": "yes"})", false},
      {"not an object", R"([1, 2])", false},
      {"trailing text", R"({"analytics.enabled": true} x)", false},
  };
  for (const Case& c : cases) {
    RouterTempFolder folder;
    const auto config = folder.root() / "config";
    if (c.file) write_settings(config, *c.file);
    EXPECT_EQ(resolve_startup_consent(client_kv_store::fixed_config_dir(config)), c.consent)
        << c.name;
    if (!c.file) {
      EXPECT_FALSE(std::filesystem::exists(config / "settings.json"))
          << "an absent consent is not written";
    }
  }
}

// The program's own consent command, as the page calls it, and the next
// start's reading of what it wrote.
TEST(StartupConsent, ConsentSetInTheRunningProgramIsWhatTheNextStartApplies) {
  for (bool enabled : {true, false}) {
    RouterTempFolder folder;
    const auto config = client_kv_store::fixed_config_dir(folder.root() / "config");
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<observability::NativeObservabilityState>(std::string());
    install_invoke_handler(builder);
    shell::test::Harness h(std::move(builder));
    manage_store_command_states(*h.app, config);
    const auto set = h.call("set_observability_consent", {{"enabled", enabled}});
    ASSERT_TRUE(set["ok"]) << set;
    const auto got = h.call("get_observability_consent");
    ASSERT_TRUE(got["ok"]) << got;
    EXPECT_EQ(got["value"], enabled);
    EXPECT_EQ(resolve_startup_consent(config), enabled);
  }
}

// A settings file the consent cannot read withholds consent and says why, in
// the consent's own words (not the store commands').
TEST(StartupConsent, AnUnreadableOrUnparsableFileIsLoggedInTheConsentsWords) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    struct Case {
      const char* name;
      bool folder;  // settings.json is a folder, so reading it fails
      const char* text;
      std::string line_start;
    };
    const Case cases[] = {
        {"not JSON", false, "{\"analytics.enabled\": tru",
         "[observability] settings state unreadable: failed to parse "},
        {"unreadable", true, "", "[observability] settings state unreadable: failed to read "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RouterTempFolder folder;
      const auto config = folder.root() / "config";
      if (c.folder) {
        std::filesystem::create_directories(config / "settings.json");
      } else {
        write_settings(config, c.text);
      }
      const std::size_t before = logger.records().size();
      EXPECT_FALSE(resolve_startup_consent(client_kv_store::fixed_config_dir(config)));
      const auto records = logger.records();
      ASSERT_EQ(records.size(), before + 1);
      const std::string path = platform::path_text(config / "settings.json");
      // The record leads with its semantic kind.
      EXPECT_TRUE(
          records.back().message.starts_with("semanticKind=degraded " + c.line_start + path + ": "))
          << records.back().message;
    }
  });
}

// Before any window: the level in force and the local store's path and
// error, each said once, at the level just set.
TEST(StartupLogs, TheStartSaysItsLevelAndTheLocalStoreInItsOwnWords) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::RuntimeLogSnapshot snapshot;
    snapshot.local_store_path = "C:\\Users\\a\\local.json";
    snapshot.local_store_error = "stored level is not a level";
    snapshot.configured_level = runtime_logging::ConfiguredLogLevel::debug;
    snapshot.effective_level = runtime_logging::EffectiveLogLevel::debug;
    snapshot.level_source = runtime_logging::LogLevelSource::local_setting;
    runtime_logging::RuntimeLogState runtime_log(snapshot);
    SetupContext context;
    context.runtime_log = &runtime_log;
    context.app_version = "0.8.0";
    context.build_revision = "abc123";
    context.revision_source = "git";
    context.build_mode = "release";
    shell::test::Harness h(shell::Builder{});
    resolve_startup_consent_and_logs(*h.app, context);
    std::vector<std::string> lines;
    for (const auto& record : logger.records()) {
      // Each record leads with its semantic kind.
      const std::size_t tag = record.message.find("[logs]");
      if (tag != std::string::npos) lines.push_back(record.message.substr(tag));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[logs] startup appVersion=0.8.0 buildRevision=abc123 revisionSource=git "
                         "buildMode=release configured=debug effective=debug source=local-setting",
                         "[logs] local-store path=C:\\Users\\a\\local.json",
                         "[logs] local-store read failed: stored level is not a level",
                     }));
  });
}

}  // namespace
}  // namespace velquist_lib::testing
