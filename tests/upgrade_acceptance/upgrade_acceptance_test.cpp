#include "src/upgrade_acceptance/upgrade_acceptance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/upgrade_acceptance/upgrade_acceptance_contract.h"
#include "src/upgrade_acceptance/upgrade_acceptance_report.h"
#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace dai = velquist_lib::desktop_app_identity;
using startup_test::read_bytes;
using startup_test::TempFolder;
using startup_test::write_bytes;
using velquist_lib::UpgradeAcceptanceSessionSlot;

constexpr std::string_view local_id = "com.velquist.local";
constexpr std::string_view marker_name = ".velquist-upgrade-acceptance.json";

std::string marker_json(std::string_view run_id,
                        std::string_view owner = "velquist-upgrade-acceptance", int schema = 1) {
  return "{\"owner\":\"" + std::string(owner) + "\",\"runId\":\"" + std::string(run_id) +
         "\",\"schemaVersion\":" + std::to_string(schema) + "}";
}

// One process's worth of roots and session, and an acceptance root.
struct Acceptance {
  Acceptance()
      : roots(durable,
              []() -> core::Result<fs::path> { return core::fail("LOCALAPPDATA is not set"); }) {}
  fs::path make_root(std::string_view name, std::string_view marker) {
    const fs::path root = folder.root() / name;
    fs::create_directories(root);
    if (!marker.empty()) write_bytes(root / marker_name, marker);
    return root;
  }
  core::Status prepare(std::vector<std::string> args, std::string_view bundle = local_id,
                       const velquist_lib::ReportWriteFault& fault = {}) {
    return velquist_lib::prepare_upgrade_acceptance(args, bundle, roots, sessions, fault);
  }
  core::Json report(const fs::path& root) {
    return *core::parse_json(read_bytes(root / "native-report.json"));
  }

  TempFolder folder;
  velquist_lib::runtime_logging::DurableRootCell durable;
  dai::StorageRoots roots;
  UpgradeAcceptanceSessionSlot sessions;
};

TEST(UpgradeAcceptance, EmbeddedContract) {
  auto contract = velquist_lib::load_upgrade_acceptance_contract();
  ASSERT_TRUE(contract) << contract.error();
  EXPECT_EQ((*contract)->argument, "--upgrade-acceptance-root");
  EXPECT_EQ((*contract)->marker_file_name, marker_name);
  EXPECT_EQ((*contract)->native_report_file_name, "native-report.json");
  EXPECT_EQ((*contract)->owner, "velquist-upgrade-acceptance");
  EXPECT_EQ((*contract)->reservation_file_prefix, ".velquist-upgrade-acceptance-run-");
  EXPECT_EQ((*contract)->schema_version, 1u);
  auto broken = velquist_lib::parse_upgrade_acceptance_contract(R"({"argument":"--x"})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(
      broken.error(),
      "upgrade_acceptance_contract_invalid:missing field `markerFileName` at line 1 column 18");
}

TEST(UpgradeAcceptance, RefusalsBeforeAnyFileIsWritten) {
  Acceptance a;
  const fs::path good = a.make_root("run-abc", marker_json("abc"));
  const fs::path no_marker = a.make_root("run-nomarker", "");
  const fs::path marker_dir = a.make_root("run-dir", "");
  fs::create_directories(marker_dir / marker_name);
  const fs::path bad_json = a.make_root("run-json", "{");
  const fs::path wrong_owner = a.make_root("run-owner", marker_json("owner", "someone"));
  const fs::path wrong_schema =
      a.make_root("run-schema", marker_json("schema", "velquist-upgrade-acceptance", 2));
  const fs::path wrong_case = a.make_root("Run-case", marker_json("case"));
  write_bytes(a.folder.root() / "plain-file", "x");
  fs::create_directory_symlink(good, a.folder.root() / "run-link");
  const std::string s = "--upgrade-acceptance-root";
  struct Case {
    std::vector<std::string> args;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {{"velquist", s}, "upgrade_acceptance_arguments_invalid"},
      {{"velquist", s, good.string(), "extra"}, "upgrade_acceptance_arguments_invalid"},
      {{"velquist", "--autostart", s}, "upgrade_acceptance_arguments_invalid"},
      {{"velquist", s, "   "}, "upgrade_acceptance_root_missing"},
      {{"velquist", s, "relative/run-abc"}, "upgrade_acceptance_root_must_be_absolute"},
      {{"velquist", s, (a.folder.root() / "absent").string()},
       "upgrade_acceptance_root_unavailable:"},
      {{"velquist", s, (a.folder.root() / "plain-file").string()},
       "upgrade_acceptance_root_invalid"},
      {{"velquist", s, (a.folder.root() / "run-link").string()}, "upgrade_acceptance_root_invalid"},
      {{"velquist", s, no_marker.string()}, "upgrade_acceptance_marker_unavailable:"},
      {{"velquist", s, marker_dir.string()}, "upgrade_acceptance_marker_invalid"},
      {{"velquist", s, bad_json.string()}, "upgrade_acceptance_marker_invalid:"},
      {{"velquist", s, wrong_owner.string()}, "upgrade_acceptance_marker_mismatch"},
      {{"velquist", s, wrong_schema.string()}, "upgrade_acceptance_marker_mismatch"},
      {{"velquist", s, wrong_case.string()}, "upgrade_acceptance_marker_mismatch"},
  };
  for (const Case& c : cases) {
    auto prepared = a.prepare(c.args);
    ASSERT_FALSE(prepared) << c.args.back();
    EXPECT_TRUE(prepared.error().starts_with(c.error_start))
        << c.args.back() << ": " << prepared.error();
  }
  for (const auto& entry : fs::recursive_directory_iterator(a.folder.root())) {
    EXPECT_NE(entry.path().filename(), "native-report.json") << entry.path();
  }
  EXPECT_FALSE(a.durable.get());
  EXPECT_FALSE(a.sessions.get());
}

TEST(UpgradeAcceptance, PreparesTheRootsAndReportsPassed) {
  Acceptance a;
  const fs::path root = a.make_root("run-abc", marker_json("abc"));
  ASSERT_TRUE(a.prepare({"velquist", "--upgrade-acceptance-root", root.string()}));
  EXPECT_EQ(read_bytes(root / "native-report.json"),
            "{\n  \"code\": null,\n  \"detail\": null,\n  \"durableRootRelative\": \".\",\n  "
            "\"schemaVersion\": 1,\n"
            "  \"stage\": \"native_preparation\",\n  \"status\": \"passed\"\n}");
  EXPECT_EQ(*a.roots.resolve_local_data_root(), root);
  EXPECT_EQ(*a.durable.get(), root);
  EXPECT_EQ(a.roots.product_directory_name(), "Velquist (Local)");
  ASSERT_NE(a.sessions.get(), nullptr);
  EXPECT_EQ(a.sessions.get()->root(), root);
  EXPECT_EQ(a.sessions.get()->durable_root_relative(), ".");
  EXPECT_TRUE(fs::exists(root / ".storage-profiles" / "primary-generations" / "generation-3.json"));
  EXPECT_EQ(a.sessions.store(root, ".").error(), "upgrade_acceptance_session_already_initialized");
}

TEST(UpgradeAcceptance, TrailingBlankIsPartOfTheRoot) {
  Acceptance a;
  const fs::path root = a.make_root("run-abc ", marker_json("abc "));
  ASSERT_TRUE(a.prepare({"velquist", "--upgrade-acceptance-root", root.string()}));
  EXPECT_EQ(a.sessions.get()->root(), root);
}

TEST(UpgradeAcceptance, CompatibilityProfileInsideTheSnapshot) {
  Acceptance a;
  const fs::path root = a.make_root("run-new", marker_json("new"));
  write_bytes(root / ".storage-profiles" / "primary-generations" / "generation-4.json",
              "{\"schemaVersion\":1,\"generation\":4}");
  ASSERT_TRUE(a.prepare({"velquist", "--upgrade-acceptance-root", root.string()}));
  EXPECT_EQ(a.report(root)["durableRootRelative"], ".storage-profiles/compatibility/generation-3");
  EXPECT_EQ(*a.durable.get(), root / ".storage-profiles" / "compatibility" / "generation-3");
  EXPECT_EQ(*a.roots.resolve_local_data_root(), root);
}

TEST(UpgradeAcceptance, FailuresAfterTheMarkerLeaveAFailedReport) {
  {
    Acceptance a;
    const fs::path root = a.make_root("run-prod", marker_json("prod"));
    auto prepared =
        a.prepare({"velquist", "--upgrade-acceptance-root", root.string()}, "com.velquist");
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "upgrade_acceptance_requires_local_identity");
    const core::Json report = a.report(root);
    EXPECT_EQ(report["stage"], "native_preparation");
    EXPECT_EQ(report["status"], "failed");
    EXPECT_EQ(report["code"], "upgrade_acceptance_requires_local_identity");
    EXPECT_EQ(report["detail"], "upgrade_acceptance_requires_local_identity");
    EXPECT_TRUE(report["durableRootRelative"].is_null());
  }
  {
    Acceptance a;
    const fs::path root = a.make_root("run-bad", marker_json("bad"));
    write_bytes(root / ".storage-profiles" / "primary-generations" / "generation-3.json", "{}");
    auto prepared = a.prepare({"velquist", "--upgrade-acceptance-root", root.string()});
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().starts_with("parse primary generation marker "))
        << prepared.error();
    const core::Json report = a.report(root);
    EXPECT_EQ(report["stage"], "migration");
    EXPECT_EQ(report["code"], "upgrade_acceptance_native_migration_failed");
    EXPECT_EQ(report["detail"], prepared.error());
    EXPECT_FALSE(a.durable.get());
    EXPECT_FALSE(a.sessions.get());
  }
}

TEST(UpgradeAcceptance, ReportIsReplacedWholeOrNotAtAll) {
  Acceptance a;
  const fs::path root = a.make_root("run-abc", marker_json("abc"));
  const std::string earlier = "{\"status\": \"started\"}";
  write_bytes(root / "native-report.json", earlier);
  const velquist_lib::ReportWriteFault fault =
      [](platform::AtomicWriteStep step) -> std::optional<core::OsError> {
    if (step == platform::AtomicWriteStep::write)
      return core::OsError{28, "No space left on device"};
    return std::nullopt;
  };
  auto written = velquist_lib::write_upgrade_acceptance_report(
      root, velquist_lib::UpgradeAcceptanceStage::startup,
      velquist_lib::UpgradeAcceptanceStatus::passed, std::nullopt, std::nullopt, ".", fault);
  ASSERT_FALSE(written);
  EXPECT_TRUE(
      written.error().starts_with("upgrade_acceptance_report_write_failed:write temporary file "))
      << written.error();
  EXPECT_EQ(read_bytes(root / "native-report.json"), earlier);
  EXPECT_EQ(startup_test::folder_names(root),
            (std::vector<std::string>{marker_name.data(), "native-report.json"}));

  // A failure report that cannot be written names both failures.
  EXPECT_TRUE(
      velquist_lib::write_upgrade_acceptance_failure_report(
          root, velquist_lib::UpgradeAcceptanceStage::migration, "code_x", "detail_y", fault)
          .starts_with("detail_y; upgrade_acceptance_report_write_failed:write temporary file "));
}

TEST(UpgradeAcceptance, DurableRootRelativeText) {
  EXPECT_EQ(velquist_lib::durable_root_relative_to("/r/run-a", "/r/run-a"), ".");
  EXPECT_EQ(velquist_lib::durable_root_relative_to("/r/run-a", "/r/run-a/"), ".");
  EXPECT_EQ(velquist_lib::durable_root_relative_to("/r/run-a", "/r/run-a/x/y"), "x/y");
  EXPECT_EQ(velquist_lib::durable_root_relative_to("/r/run-a", "/r/run-b"), std::nullopt);
  EXPECT_EQ(velquist_lib::durable_root_relative_to("/r/run-a", "/r"), std::nullopt);
}

TEST(UpgradeAcceptance, SessionKeepsOwnersInByteOrder) {
  velquist_lib::UpgradeAcceptanceSession session("/r", ".");
  session.complete_storage_owner("sqlite");
  session.complete_storage_owner("local");
  EXPECT_EQ(session.complete_storage_owner("sqlite"),
            (std::vector<std::string>{"local", "sqlite"}));
}

}  // namespace
