// Post-ready housekeeping: which earlier main logs go, how a failed removal
// is reported, and how loaded modules are sorted inside or outside the
// system's and vendors' folders.
#include "src/post_ready_maintenance/post_ready_maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/test_files.h"

namespace {

namespace prm = velquist_lib::post_ready_maintenance;
namespace fs = std::filesystem;

// Runs the housekeeping from its smallest rule up to the whole task. Plain name and path checks
// come first, then clean-ups of real files in a temporary folder, and finally a complete run
// judged by its captured log lines. The clean-up returns counts and the first error as text, so a
// failed removal is data to compare and not an exception. The module tests pass made-up path
// strings, which need not exist on the machine.
TEST(LegacyMainLogs, OnlyTheEarlierNamesInTheirExactFormGo) {
  struct Case {
    const char* name;
    bool legacy;
  };
  // The bare name has to end right after ".log", so "Vel Quist.log.old" stays, while an underscore
  // opens a free tail in which even ".log.bak" is accepted. Case counts, and the current name
  // stays both bare and with a suffix, as "Velquist_1.log" shows.
  const Case cases[] = {
      {"Vel Quist.log", true},
      {"Vel Quist_2024-01-01.log", true},
      {"Vel Quist (Dev)_x.log.bak", true},
      {"Velquist (Dev).log", true},
      {"vel quist.log", false},
      {"Vel Quist.log.old", false},
      {"Vel Quist-x.log", false},
      {"Vel QuistX.log", false},
      {"Velquist.log", false},
      {"Velquist_1.log", false},
  };
  for (const Case& c : cases) EXPECT_EQ(prm::is_legacy_main_log_name(c.name), c.legacy) << c.name;
}

TEST(LegacyMainLogs, TheCleanUpRemovesTheLegacyFilesAndKeepsTheCurrentLog) {
  test_support::TempFolder folder("velquist-legacy-logs-");
  const fs::path logs = folder.root() / "logs";
  for (const char* name :
       {"Vel Quist.log", "Vel Quist_2024-01-01.log", "Velquist (Dev).log", "Velquist.log"}) {
    test_support::write_bytes(logs / name, "old lines\n");
  }
  // A folder with a legacy name is not a file to remove.
  fs::create_directories(logs / "Vel Quist (Dev)_dir.log");
  // Five entries are present: three legacy files, the current log and the directory. The directory
  // matches by name, so its removal is tried and counted as failed. A removal that also accepts
  // empty directories, as std::filesystem::remove does, would delete it and break these counts.
  const prm::LegacyLogCleanup result = prm::clean_up_legacy_main_logs(logs);
  EXPECT_EQ(result.removed_files, 3u);
  EXPECT_EQ(result.failed_files, 1u);
  EXPECT_EQ(result.first_error, "stage=remove_file errorKind=IsADirectory");
  EXPECT_TRUE(fs::exists(logs / "Velquist.log"));
  EXPECT_FALSE(fs::exists(logs / "Vel Quist.log"));
}

TEST(LegacyMainLogs, AMissingFolderIsNothingToDoAndADeniedRemovalIsReported) {
  test_support::TempFolder folder("velquist-legacy-logs-");
  // A folder that doesn't exist gives zero counts and no error, so a first start without logs
  // isn't reported as a failure.
  const prm::LegacyLogCleanup missing = prm::clean_up_legacy_main_logs(folder.root() / "none");
  EXPECT_EQ(missing.removed_files, 0u);
  EXPECT_EQ(missing.failed_files, 0u);
  EXPECT_FALSE(missing.first_error.has_value());

  // The skip leaves the test at once, so it stands after the missing-folder checks, which hold for
  // the superuser too.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may remove files from a read-only folder";
  const fs::path logs = folder.root() / "logs";
  test_support::write_bytes(logs / "Vel Quist.log", "old lines\n");
  // Mode 0500 lets the owner list the folder but not change its entries. The legacy file is
  // therefore found and its removal refused, because deleting needs write permission on the folder
  // and not on the file. The mode goes back to 0700 straight after the call so that the file can
  // be deleted again.
  ASSERT_EQ(::chmod(logs.c_str(), 0500), 0);
  const prm::LegacyLogCleanup denied = prm::clean_up_legacy_main_logs(logs);
  (void)::chmod(logs.c_str(), 0700);
  EXPECT_EQ(denied.failed_files, 1u);
  EXPECT_EQ(denied.first_error, "stage=remove_file errorKind=PermissionDenied");
}

TEST(LoadedModuleScan, ModulesOutsideTheSystemVendorAndProgramFoldersAreReported) {
  struct Case {
    const char* name;
    std::string path;
    bool outside;
  };
  // "D:\\WIN" is in capitals while the first case's path has "D:\\Win", and the program folder
  // differs in case from its path as well, so both matches have to ignore case.
  const prm::ModuleScanInputs inputs{"D:\\WIN", std::string("C:\\Program Files\\Vel Quist")};
  // The system folder comes from the inputs alone: with WINDIR on D:, a DLL under C:\\Windows
  // counts as outside. A folder match must end at a separator, otherwise "Vel Quist Helper" would
  // pass as part of "Vel Quist".
  const Case cases[] = {
      {"under the system folder WINDIR names", "D:\\Win\\System32\\kernel32.dll", false},
      {"under the usual system folder, which WINDIR moved", "C:\\Windows\\System32\\kernel32.dll",
       true},
      {"a vendor fragment anywhere in the path", "E:\\Program Files\\Microsoft\\Edge\\msedge.dll",
       false},
      {"the program's own folder", "C:\\PROGRAM FILES\\Vel Quist\\velquist.exe", false},
      {"a folder that only begins like the program's",
       "C:\\Program Files\\Vel Quist Helper\\hook.dll", true},
      {"an injected module", "C:\\Users\\ann\\AppData\\Local\\Temp\\inject.dll", true},
  };
  for (const Case& c : cases) {
    // Each path is scanned alone, so the size of the outside list, 0 or 1, is the verdict for that
    // path.
    const prm::ModuleScan scan = prm::classify_loaded_modules({c.path}, inputs);
    EXPECT_EQ(scan.total, 1u) << c.name;
    EXPECT_EQ(scan.outside.size(), c.outside ? 1u : 0u) << c.name;
  }
}

TEST(LoadedModuleScan, TheSampleNamesTheFirstThreeOutsideFiles) {
  const std::vector<std::string> modules = {"C:\\Windows\\System32\\ntdll.dll",
                                            "C:\\A\\one.dll",
                                            "C:\\B\\two.dll",
                                            "C:\\C\\three.dll",
                                            "C:\\D\\four.dll",
                                            "C:\\E\\five.dll"};
  // Without a program folder only the system and vendor rules are left. The ntdll.dll path counts
  // towards the total of 6 but not towards the 5 outside.
  const prm::ModuleScan scan = prm::classify_loaded_modules(modules, {"C:\\Windows", std::nullopt});
  EXPECT_EQ(scan.total, 6u);
  ASSERT_EQ(scan.outside.size(), 5u);
  // Outside paths are kept in input order and in lower case, so "C:\\A\\one.dll" comes back as
  // "c:\\a\\one.dll".
  EXPECT_EQ(scan.outside.front(), "c:\\a\\one.dll");
  EXPECT_EQ(prm::outside_module_sample(scan.outside), "one.dll,two.dll,three.dll");
  // The literal is two backslashes, a path with no file name after its last separator, and the
  // sample puts a fixed word in its place.
  EXPECT_EQ(prm::outside_module_sample({"\\\\"}), "unknown");
}

// The housekeeping answers nobody: its lines are all it tells.
TEST(PostReadyMaintenance, ItsLinesSayWhatWentAndWhatWasFound) {
  // The logger and the level are set for the process as a whole, hence the separate process. Both
  // must be in place before the first run, since the scan's lines are logged at debug level and a
  // stricter limit would drop them.
  VQ_IN_OWN_PROCESS({
    static velquist_lib::runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(velquist_lib::runtime_logging::install_logger(logger));
    velquist_lib::runtime_logging::set_max_log_level(
        velquist_lib::runtime_logging::LogLevelFilter::trace);
    test_support::TempFolder folder("velquist-legacy-logs-");
    const fs::path logs = folder.root() / "logs";
    test_support::write_bytes(logs / "Vel Quist.log", "old lines\n");
    test_support::write_bytes(logs / "Vel Quist_2024-01-01.log", "old lines\n");
    fs::create_directories(logs / "Vel Quist (Dev)_dir.log");
    auto tagged = [&](std::size_t from, std::string_view tag) {
      // Looks only at records from the given index on, so taking the record count before a run
      // limits the result to that run's lines.
      std::vector<std::string> lines;
      const auto records = logger.records();
      for (std::size_t i = from; i < records.size(); ++i) {
        // Each record leads with its semantic kind.
        const std::size_t at = records[i].message.find(tag);
        if (at != std::string::npos) lines.push_back(records[i].message.substr(at));
      }
      return lines;
    };
    // Under upgrade acceptance the module scan is left out.
    std::size_t before = logger.records().size();
    prm::run_post_ready_native_maintenance(logs, true);
    EXPECT_EQ(tagged(before, "[logs]"), (std::vector<std::string>{
                                            "[logs] retired legacy main logs removedFiles=2",
                                            "[logs] legacy main log cleanup failedFiles=1 "
                                            "firstError=stage=remove_file errorKind=IsADirectory",
                                        }));
    EXPECT_TRUE(tagged(before, "[modules]").empty());

    before = logger.records().size();
    prm::run_post_ready_native_maintenance(logs, false);
    const auto modules = tagged(before, "[modules] event=");
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_TRUE(modules[0].starts_with("[modules] event=scan-completed total=") ||
                modules[0].starts_with("[modules] event=third-party-detected total="))
        << modules[0];
    // Libraries loaded from elsewhere ask nothing of a person: the scan's
    // lines are for a developer reading at debug level, never a warning.
    const auto records = logger.records();
    for (std::size_t i = before; i < records.size(); ++i) {
      // The second run cleans the logs folder too, so its records can include other tags; the
      // level rule is for the module lines only.
      if (records[i].message.find("[modules]") == std::string::npos) continue;
      EXPECT_EQ(records[i].level, velquist_lib::runtime_logging::LogLevel::debug)
          << records[i].message;
    }
  });
}

}  // namespace
