// Autostart over the stand-in's current-user registry: the quoted command
// form, the user's disabled approval, another program's command, a
// concurrent writer, compensation after a fresh enable, and the legacy
// value name's migration.
#include "src/autostart/autostart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/autostart/autostart_command.h"
#include "src/autostart/autostart_maintenance.h"
#include "src/autostart/autostart_migration.h"
#include "src/autostart/autostart_registry.h"
#include "src/platform/environment.h"
#include "src/platform/standin/registry_hooks.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/test_files.h"

namespace velquist_lib::autostart {
namespace {

namespace at = velquist_lib::commands::autostart;

constexpr std::string_view exe = "C:\\Program Files\\Vel Quist\\velquist.exe";
const std::string canonical = "\"C:\\Program Files\\Vel Quist\\velquist.exe\" --autostart";
const std::string unquoted = "C:\\Program Files\\Vel Quist\\velquist.exe --autostart";
const std::string foreign = "\"C:\\Other\\other.exe\" --autostart";
constexpr std::string_view name = current_autostart_value_name;
constexpr std::string_view legacy = legacy_autostart_value_name;

const ApprovalRecord enabled_approval{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const ApprovalRecord disabled_approval{3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
const ApprovalRecord short_approval{2, 0, 0, 0, 0, 0, 0};

// Each test gets a registry of its own.
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_root_ = platform::environment_variable("VELQUIST_STANDIN_ROOT");
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", root_.path().string());
  }
  void TearDown() override {
    platform::standin::set_registry_read_hook(nullptr);
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", previous_root_.value_or(""));
  }

  static void put(std::string_view value_name, const std::optional<std::string>& command,
                  const std::optional<ApprovalRecord>& approval) {
    if (command) {
      ASSERT_TRUE(write_autostart_run_entry(value_name, *command));
    }
    if (approval) {
      ASSERT_TRUE(write_startup_approved_entry(value_name, *approval));
    }
  }
  static AutostartRegistration registered(std::string_view value_name) {
    auto read = read_registered_autostart_command(value_name);
    EXPECT_TRUE(read) << read.error();
    return read.value_or(AutostartRegistration{});
  }

 private:
  test_support::TempFolder root_{"velquist-autostart-"};
  std::optional<std::string> previous_root_;
};

TEST_F(Autostart, NormalizationPutsOnlyOurUnquotedCommandIntoTheQuotedForm) {
  struct Case {
    const char* name;
    std::optional<std::string> command;
    std::optional<ApprovalRecord> approval;
    std::optional<AutostartNormalizeOutcome> outcome;  // none: fails
    std::optional<std::string> command_after;
  };
  std::string other_case = canonical;
  for (char& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"no entry", std::nullopt, std::nullopt, AutostartNormalizeOutcome::no_entry, std::nullopt},
      {"unquoted", unquoted, std::nullopt, AutostartNormalizeOutcome::normalized, canonical},
      {"unquoted and approved", unquoted, enabled_approval, AutostartNormalizeOutcome::normalized,
       canonical},
      {"unquoted, disabled by the user", unquoted, disabled_approval,
       AutostartNormalizeOutcome::disabled_unchanged, unquoted},
      {"approval of 7 bytes", unquoted, short_approval, std::nullopt, unquoted},
      {"quoted in another case", other_case, std::nullopt,
       AutostartNormalizeOutcome::already_normalized, other_case},
      {"another program", foreign, std::nullopt, AutostartNormalizeOutcome::conflict_unchanged,
       foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(delete_registry_value(run_key_path, name));
    ASSERT_TRUE(delete_registry_value(approval_key_path, name));
    put(name, c.command, c.approval);
    const auto outcome = normalize_current_autostart_command(name, exe);
    if (c.outcome) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(normalize_outcome_text(*outcome), normalize_outcome_text(*c.outcome));
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(),
                "current startup approval is too short to determine enabled state");
    }
    EXPECT_EQ(registered(name).command, c.command_after);
    EXPECT_EQ(registered(name).approval, c.approval) << "the approval is never written";
  }
}

TEST_F(Autostart, NormalizationRefusesWhenAnotherWriterChangedTheCommand) {
  put(name, unquoted, std::nullopt);
  int run_reads = 0;
  platform::standin::set_registry_read_hook(
      [&](const std::string& key_path, const std::string& value_name) {
        if (key_path != run_key_path || value_name != name || ++run_reads != 1) return;
        ASSERT_TRUE(write_autostart_run_entry(name, foreign));
      });
  const auto outcome = normalize_current_autostart_command(name, exe);
  platform::standin::set_registry_read_hook(nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "autostart state changed before normalizing current command");
  EXPECT_EQ(registered(name).command, foreign) << "the other writer's command stays";
}

// The shell service played over the same registry, with what each step may get wrong.
struct ServiceDouble {
  bool enable_writes_unquoted = false;
  bool reports_enabled_after_enable = true;
  bool enabled = false;
  std::vector<std::string> intents;

  at::AutostartCommandContext context() {
    at::AutostartCommandContext context;
    context.value_name = std::string(name);
    context.service_is_enabled = [this]() -> core::Result<bool> { return enabled; };
    context.service_enable = [this]() -> core::Status {
      TRY(write_autostart_run_entry(name, enable_writes_unquoted ? unquoted : canonical));
      enabled = reports_enabled_after_enable;
      return {};
    };
    context.service_disable = [this]() -> core::Status {
      TRY(delete_registry_value(run_key_path, name));
      enabled = false;
      return {};
    };
    context.read_intent = [this]() -> core::Result<std::optional<bool>> {
      if (intents.empty()) return std::optional<bool>{};
      return std::optional<bool>(intents.back() == "true");
    };
    context.persist_intent = [this](bool value, const std::string& generation) -> core::Status {
      EXPECT_FALSE(generation.empty());
      intents.push_back(value ? "true" : "false");
      return {};
    };
    context.resolve_executable = []() -> core::Result<std::string> { return std::string(exe); };
    return context;
  }
};

TEST_F(Autostart, EnablingAndDisablingAnswerTheObservedState) {
  ServiceDouble service;
  service.enable_writes_unquoted = true;
  const auto enabled = at::set_autostart_enabled(service.context(), true);
  ASSERT_TRUE(enabled) << enabled.error().message;
  EXPECT_EQ(
      core::Json(*enabled).dump(),
      R"({"desiredEnabled":true,"supported":true,"observedState":"enabled","effectiveEnabled":true})");
  EXPECT_EQ(registered(name).command, canonical) << "the service's unquoted command is normalised";
  const auto disabled = at::set_autostart_enabled(service.context(), false);
  ASSERT_TRUE(disabled) << disabled.error().message;
  EXPECT_EQ(core::Json(*disabled)["observedState"], "disabled");
  EXPECT_EQ(registered(name).command, std::nullopt);
  EXPECT_EQ(service.intents, (std::vector<std::string>{"true", "false"}));
}

TEST_F(Autostart, AnotherProgramsCommandIsNeverTouched) {
  put(name, foreign, enabled_approval);
  ServiceDouble service;
  service.enabled = true;
  for (bool enable : {true, false}) {
    SCOPED_TRACE(enable);
    const auto answer = at::set_autostart_enabled(service.context(), enable);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "ownership_check");
    EXPECT_EQ(answer.error().message,
              "current autostart command is owned by another executable or argument set");
    EXPECT_EQ(registered(name), (AutostartRegistration{foreign, enabled_approval}));
  }
  EXPECT_EQ(service.intents.size(), 2u) << "the intent is written before the check";
}

TEST_F(Autostart, AFreshEnableThatCannotBeVerifiedIsUndone) {
  ServiceDouble service;
  service.reports_enabled_after_enable = false;
  const auto answer = at::set_autostart_enabled(service.context(), true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, "state_mismatch");
  EXPECT_EQ(answer.error().message, "OS autostart readback mismatch: expected=true observed=false");
  EXPECT_EQ(registered(name), AutostartRegistration{})
      << "the registration is as before the enable";
}

TEST_F(Autostart, CompensationRefusesWhenTheApprovalChangedMeanwhile) {
  ServiceDouble service;
  service.reports_enabled_after_enable = false;
  auto context = service.context();
  const auto enable = context.service_enable;
  context.service_enable = [enable]() -> core::Status {
    TRY(enable());
    return write_startup_approved_entry(name, disabled_approval);  // the user, at the same moment
  };
  const auto answer = at::set_autostart_enabled(context, true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, "compensation_failed");
  EXPECT_EQ(answer.error().message,
            "OS autostart readback mismatch: expected=true observed=false; failed to revert the "
            "newly enabled OS "
            "autostart entry: current startup approval changed before compensation");
  EXPECT_EQ(registered(name), (AutostartRegistration{canonical, disabled_approval}))
      << "the user's change stays";
}

TEST_F(Autostart, GetStoresTheObservedStateWhenNoIntentIsStored) {
  ServiceDouble service;
  service.enabled = true;
  const auto first = at::get_autostart_state(service.context());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->desired_enabled);
  EXPECT_EQ(service.intents, std::vector<std::string>{"true"});
  service.intents = {"false"};
  const auto second = at::get_autostart_state(service.context());
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->desired_enabled) << "a stored intent wins over the observed state";
  EXPECT_TRUE(second->observed_enabled);
}

TEST_F(Autostart, OpeningSystemSettingsIsRefused) {
  const auto refused = at::open_autostart_system_settings();
  EXPECT_EQ(refused.code, "open_system_settings");
  EXPECT_EQ(refused.message, "autostart system settings are only available on macOS");
}

TEST_F(Autostart, LegacyRegistrationMigratesRowByRow) {
  const ApprovalRecord other_approval{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  struct Case {
    const char* name;
    std::optional<std::string> l, c;
    std::optional<ApprovalRecord> la, ca;
    std::string expected;  // "" nothing, an outcome's text, or the failure text
    AutostartMigrationSnapshot after;
  };
  const Case cases[] = {
      {"nothing registered", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", {}},
      {"legacy approval, no current command",
       std::nullopt,
       std::nullopt,
       enabled_approval,
       std::nullopt,
       "",
       {std::nullopt, std::nullopt, enabled_approval, std::nullopt}},
      {"approvals conflict",
       std::nullopt,
       canonical,
       enabled_approval,
       other_approval,
       "current startup approval conflicts with legacy approval",
       {std::nullopt, canonical, enabled_approval, other_approval}},
      {"stale legacy approval",
       std::nullopt,
       canonical,
       enabled_approval,
       enabled_approval,
       "removed_stale_legacy_approval",
       {std::nullopt, canonical, std::nullopt, enabled_approval}},
      {"empty stale approval",
       std::nullopt,
       canonical,
       ApprovalRecord{},
       ApprovalRecord{},
       "current startup approval is empty after migration write",
       {std::nullopt, canonical, ApprovalRecord{}, ApprovalRecord{}}},
      {"current approval missing",
       std::nullopt,
       canonical,
       enabled_approval,
       std::nullopt,
       "current startup approval is missing while legacy approval remains",
       {std::nullopt, canonical, enabled_approval, std::nullopt}},
      {"blank legacy command",
       "  ",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "legacy autostart command is empty",
       {"  ", std::nullopt, std::nullopt, std::nullopt}},
      {"commands conflict",
       canonical,
       foreign,
       std::nullopt,
       std::nullopt,
       "current autostart command conflicts with legacy command",
       {canonical, foreign, std::nullopt, std::nullopt}},
      {"current approval without legacy one",
       canonical,
       std::nullopt,
       std::nullopt,
       enabled_approval,
       "current startup approval exists without a legacy approval to preserve",
       {canonical, std::nullopt, std::nullopt, enabled_approval}},
      {"empty legacy approval",
       canonical,
       std::nullopt,
       ApprovalRecord{},
       std::nullopt,
       "legacy startup approval is empty",
       {canonical, std::nullopt, ApprovalRecord{}, std::nullopt}},
      {"legacy approvals conflict",
       canonical,
       std::nullopt,
       enabled_approval,
       other_approval,
       "current startup approval conflicts with legacy approval",
       {canonical, std::nullopt, enabled_approval, other_approval}},
      {"migrated with approval",
       canonical,
       std::nullopt,
       disabled_approval,
       std::nullopt,
       "migrated",
       {std::nullopt, canonical, std::nullopt, disabled_approval}},
      {"migrated, current already there",
       unquoted,
       unquoted,
       std::nullopt,
       std::nullopt,
       "migrated",
       {std::nullopt, unquoted, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::string_view value_name : {name, legacy}) {
      ASSERT_TRUE(delete_registry_value(run_key_path, value_name));
      ASSERT_TRUE(delete_registry_value(approval_key_path, value_name));
    }
    put(legacy, c.l, c.la);
    put(name, c.c, c.ca);
    const auto outcome = migrate_legacy_autostart(legacy, name);
    std::string got;
    if (!outcome) {
      got = outcome.error();
    } else if (*outcome) {
      got = std::string(migration_outcome_text(**outcome));
    }
    EXPECT_EQ(got, c.expected);
    const auto after = read_autostart_registrations(legacy, name);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, c.after);
  }
}

TEST_F(Autostart, MigrationStopsWhenAnotherWriterChangesTheLegacyCommand) {
  put(legacy, canonical, std::nullopt);
  bool changed = false;
  int legacy_reads = 0;
  platform::standin::set_registry_read_hook(
      [&](const std::string& key_path, const std::string& value_name) {
        // Right after the snapshot read it: the guard before the delete must see it.
        if (changed || key_path != run_key_path || value_name != legacy || ++legacy_reads != 1)
          return;
        changed = true;
        ASSERT_TRUE(write_autostart_run_entry(legacy, foreign));
      });
  const auto outcome = migrate_legacy_autostart(legacy, name);
  platform::standin::set_registry_read_hook(nullptr);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "autostart state changed before deleting legacy autostart command: "
            "changed_fields=legacy_command");
  EXPECT_EQ(registered(legacy).command, foreign) << "the other writer's value is not deleted";
}

// The start's maintenance has no answer to give: its lines are what it did.
TEST_F(Autostart, MaintenanceSaysWhatItDidInItsOwnWords) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    struct Case {
      const char* name;
      std::optional<std::string> legacy_command;
      std::optional<std::string> command;
      std::optional<ApprovalRecord> approval;
      std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"nothing registered",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"[autostart] startup command repair outcome=NoEntry"}},
        {"our unquoted command",
         std::nullopt,
         unquoted,
         std::nullopt,
         {"[autostart] normalized current Run command"}},
        {"already quoted",
         std::nullopt,
         canonical,
         std::nullopt,
         {"[autostart] startup command repair outcome=AlreadyNormalized"}},
        {"another program's command",
         std::nullopt,
         foreign,
         std::nullopt,
         {"[autostart] current Run command conflicts; leaving unchanged"}},
        {"an approval too short to read",
         std::nullopt,
         unquoted,
         short_approval,
         {"[autostart] startup command repair failed: current startup approval is too short to "
          "determine enabled state"}},
        {"a legacy registration",
         canonical,
         std::nullopt,
         std::nullopt,
         {"[autostart-migration] outcome=migrated",
          "[autostart] startup command repair outcome=AlreadyNormalized"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (std::string_view value_name : {name, legacy}) {
        ASSERT_TRUE(delete_registry_value(run_key_path, value_name));
        ASSERT_TRUE(delete_registry_value(approval_key_path, value_name));
      }
      if (c.legacy_command) put(legacy, c.legacy_command, std::nullopt);
      put(name, c.command, c.approval);
      const std::size_t before = logger.records().size();
      run_autostart_maintenance(exe);
      std::vector<std::string> lines;
      const auto records = logger.records();
      for (std::size_t i = before; i < records.size(); ++i) {
        // Each record leads with its semantic kind.
        const std::size_t tag = records[i].message.find("[autostart");
        if (tag != std::string::npos) lines.push_back(records[i].message.substr(tag));
      }
      EXPECT_EQ(lines, c.lines);
    }
  });
}

}  // namespace
}  // namespace velquist_lib::autostart
