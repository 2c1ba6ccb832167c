#include "src/lib/special_mode_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/base64.h"
#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace dai = velquist_lib::desktop_app_identity;
using Args = std::vector<std::string>;
using velquist_lib::SpecialModeOutcome;

using startup_test::sample_token;

// The dispatch over its own roots and session; the process arguments read
// anew are `reread`, and the build contract check records its call.
struct Dispatch {
  explicit Dispatch(std::string bundle = "com.velquist")
      : roots(durable,
              []() -> core::Result<fs::path> { return core::fail("LOCALAPPDATA is not set"); }) {
    services.bundle_identifier = std::move(bundle);
    services.process_id = 4242;
    services.roots = &roots;
    services.sessions = &sessions;
    services.run_desktop_build_contract_check = [this](const Args&) -> core::Result<std::string> {
      ++contract_checks;
      return std::string("{\"facts\":1}");
    };
  }
  SpecialModeOutcome operator()(const Args& args, std::optional<Args> reread = std::nullopt) {
    services.read_process_arguments = [args, reread] { return reread.value_or(args); };
    return velquist_lib::dispatch_special_modes(args, services);
  }

  velquist_lib::runtime_logging::DurableRootCell durable;
  dai::StorageRoots roots;
  velquist_lib::UpgradeAcceptanceSessionSlot sessions;
  velquist_lib::SpecialModeServices services;
  int contract_checks = 0;
};

TEST(SpecialModeDispatch, ModesAreCheckedInTheirOrder) {
  struct Case {
    std::string label;
    Args args;
    int exit_code;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"recovery helper before the build contract",
       {"velquist", "--vq-recover-hung-primary=x", "--desktop-build-contract"},
       2,
       "recovery helper accepts no other arguments"},
      {"task entry before the build contract",
       {"velquist", "--vq-run-mode-task-entry=x", "--desktop-build-contract"},
       2,
       "administrator task entry cannot include unrelated arguments"},
      {"transition switches before the build contract",
       {"velquist", "--vq-run-mode-transition-token=" + sample_token, "--desktop-build-contract"},
       2,
       "run-mode transition cannot include unrelated arguments"},
      {"build contract as element 2",
       {"velquist", "--autostart", "--desktop-build-contract"},
       2,
       "desktop_build_contract_arguments_invalid"},
      {"build contract as element 0",
       {"--desktop-build-contract", "x"},
       2,
       "desktop_build_contract_arguments_invalid"},
      {"build contract before upgrade acceptance",
       {"velquist", "--desktop-build-contract", "--upgrade-acceptance-root"},
       2,
       "desktop_build_contract_arguments_invalid"},
      {"build contract alone", {"velquist", "--desktop-build-contract"}, 0, ""},
  };
  for (const Case& c : cases) {
    Dispatch dispatch;
    const SpecialModeOutcome outcome = dispatch(c.args);
    ASSERT_TRUE(outcome.exit_code) << c.label;
    EXPECT_EQ(*outcome.exit_code, c.exit_code) << c.label;
    EXPECT_EQ(outcome.error, c.error) << c.label;
    EXPECT_EQ(dispatch.contract_checks, c.exit_code == 0 ? 1 : 0) << c.label;
    if (c.exit_code == 0) {
      EXPECT_EQ(outcome.output, "{\"facts\":1}");
    }
  }
}

TEST(SpecialModeDispatch, NormalStartsKeepTheirArgumentsWithoutLifecycleSwitches) {
  Dispatch dispatch;
  const Args relaunch = {"velquist", "--velquist-installer-relaunch",
                         "--vq-run-mode-transition-port=0", "velquist://x"};
  const SpecialModeOutcome outcome = dispatch(relaunch);
  EXPECT_FALSE(outcome.exit_code) << outcome.error;
  EXPECT_FALSE(outcome.transition_child) << "a relaunched process is never a transition child";
  EXPECT_EQ(outcome.args, (Args{"velquist", "velquist://x"}));
  EXPECT_TRUE(outcome.production);

  Dispatch local("com.velquist.local");
  const SpecialModeOutcome plain = local({"velquist", "--autostart"});
  EXPECT_FALSE(plain.exit_code);
  EXPECT_FALSE(plain.production);
  EXPECT_EQ(plain.args, (Args{"velquist", "--autostart"}));
}

TEST(SpecialModeDispatch, TransitionChildContinuesWithItsContext) {
  Dispatch dispatch;
  const std::string json =
      "[\"" + sample_token + "\",5123,\"administrator\",false,77,null,\"ordinary\",false]";
  const Args args = {"velquist", "--vq-run-mode-task-entry=" +
                                     core::base64_encode(json, core::Base64Alphabet::url_safe,
                                                         core::Base64Padding::unpadded)};
  const SpecialModeOutcome outcome = dispatch(args);
  EXPECT_FALSE(outcome.exit_code) << outcome.error;
  ASSERT_TRUE(outcome.transition_child);
  EXPECT_EQ(outcome.transition_child->parent_process_id, 77u);
  EXPECT_EQ(outcome.args, (Args{"velquist"}));
}

TEST(SpecialModeDispatch, UpgradeAcceptanceLeavesOnlyTheProgramPath) {
  startup_test::TempFolder folder;
  const fs::path root = folder.root() / "run-abc";
  startup_test::write_bytes(
      root / ".velquist-upgrade-acceptance.json",
      R"({"owner":"velquist-upgrade-acceptance","runId":"abc","schemaVersion":1})");
  Dispatch dispatch("com.velquist.local");
  const SpecialModeOutcome outcome =
      dispatch({"velquist", "--upgrade-acceptance-root", root.string()});
  EXPECT_FALSE(outcome.exit_code) << outcome.error;
  EXPECT_TRUE(outcome.upgrade_acceptance_active);
  EXPECT_EQ(outcome.args, (Args{"velquist"}));
  EXPECT_EQ(*dispatch.durable.get(), root);
  EXPECT_TRUE(fs::exists(root / "native-report.json"));
}

}  // namespace
