// The built program on a data folder the machine makes hard: a read-only
// file system (empty, or holding an earlier run's data) and a folder whose
// browser profile another process holds. Each start ends with its own message
// and exit code, and what was on disk before is there unchanged after. The
// read-only folders are tmpfs mounts of the test's own, so those cases run
// as root only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/json.h"
#include "tests/lib/child_process.h"
#include "tests/lib/startup_test_support.h"
#include "tests/support/test_locations.h"

namespace {

namespace fs = std::filesystem;
using startup_test::read_bytes;
using startup_test::run_child;
using startup_test::TempFolder;

using startup_test::velquist_program;

// Every file under the folder with its size and a hash of its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_bytes(entry.path());
    files[fs::relative(entry.path(), root).string()] =
        std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// Every file that was there is there with the same bytes (the database's
// side files of a failed open may be new).
void expect_kept(const std::map<std::string, std::string>& before,
                 const std::map<std::string, std::string>& after) {
  for (const auto& [name, fingerprint] : before) {
    const auto found = after.find(name);
    ASSERT_NE(found, after.end()) << name << " is gone";
    EXPECT_EQ(found->second, fingerprint) << name << " changed";
  }
}

// A small tmpfs at a folder of the test's own, taken away at the end. It is
// mounted in a mount namespace of this test process's own (the programs it
// starts inherit it), so a test that is killed leaves no mount behind.
class OwnDisk {
 public:
  OwnDisk() : at_(folder_.root() / "disk") {
    fs::create_directories(at_);
    mounted_ = ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=32m") == 0;
  }
  ~OwnDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool make_read_only() {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  const fs::path& path() const { return at_; }
  fs::path standin() const { return folder_.root() / "standin"; }

 private:
  TempFolder folder_;
  fs::path at_;
  bool mounted_ = false;
};

// Writes until the disk has no room left.
void fill(const fs::path& file) {
  const int filler = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(filler, 0);
  const std::string chunk(1 << 16, '\0');
  while (::write(filler, chunk.data(), chunk.size()) > 0) {
  }
  ::close(filler);
}

startup_test::ChildResult start(const fs::path& local, const fs::path& standin,
                                std::vector<std::string> args,
                                std::optional<std::string> exit_after_start = std::nullopt) {
  args.insert(args.begin(), velquist_program);
  return run_child(velquist_program, args,
                   {{"LOCALAPPDATA", local.string()},
                    {"VELQUIST_STANDIN_ROOT", standin.string()},
                    {"CI", std::nullopt},
                    {"VELQUIST_STANDIN_EXIT_AFTER_START", exit_after_start}});
}

// The boxes the start showed, as the stand-in desktop recorded them.
std::vector<core::Json> boxes_shown(const fs::path& standin) {
  std::vector<core::Json> boxes;
  for (const std::string& line :
       startup_test::lines_of(read_bytes(standin / "message-boxes.jsonl"))) {
    if (auto box = core::parse_json(line)) boxes.push_back(std::move(*box));
  }
  return boxes;
}

// The person is told the data folder cannot be written, with the system's reason.
void expect_data_folder_box(const fs::path& standin, const std::string& reason) {
  const auto boxes = boxes_shown(standin);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], "Vel Quist");
  const std::string text = boxes[0]["text"];
  EXPECT_EQ(text.rfind("Vel Quist could not start: it cannot write to its data folder.", 0), 0u)
      << text;
  EXPECT_NE(text.find(reason), std::string::npos) << text;
}

// A folder the start cannot write is no fault of the program: the console
// says what the box says (the folder, the system's reason, what to do), with
// no panic report, and the start ends with the fatal stop's code.
void expect_data_folder_stop(const startup_test::ChildResult& result,
                             const std::vector<std::string>& parts) {
  EXPECT_EQ(result.exit_code, 101) << result.standard_error;
  EXPECT_NE(result.standard_error.find(
                "Vel Quist could not start: it cannot write to its data folder. Free some disk "
                "space or make sure the folder can be written to, then start Vel Quist "
                "again.\n\nReason: "),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(result.standard_error.find("panicked"), std::string::npos) << result.standard_error;
  EXPECT_EQ(result.standard_error.find("[thread-panic]"), std::string::npos)
      << result.standard_error;
  for (const std::string& part : parts) {
    EXPECT_NE(result.standard_error.find(part), std::string::npos) << part << "\n"
                                                                   << result.standard_error;
  }
}

TEST(VelquistEnvironment, AReadOnlyDataFolderStopsTheStartWithItsMessageAndLosesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
  struct Case {
    const char* name;
    bool earlier_run;
    std::vector<std::string> message;
  };
  const Case cases[] = {
      // Nothing there: the storage roots cannot be made.
      {"empty",
       false,
       {"client storage paths unavailable: create storage profile product root ",
        "Read-only file system"}},
      // An earlier run's data: the roots are there; the run-mode preference the start
      // writes before any window cannot be.
      {"earlier data", true, {"setup failed: create config dir: ", "Read-only file system"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnDisk disk;
    ASSERT_TRUE(disk.mounted());
    const fs::path local = disk.path() / "local";
    fs::create_directories(local);
    if (c.earlier_run) {
      const auto earlier = start(local, disk.standin(), {"--velquist-installer-exit"});
      ASSERT_EQ(earlier.exit_code, 0) << earlier.standard_error;
    }
    const auto before = files_under(disk.path());
    ASSERT_TRUE(disk.make_read_only());
    expect_data_folder_stop(start(local, disk.standin(), {}, "0"), c.message);
    EXPECT_EQ(files_under(disk.path()), before);
    expect_data_folder_box(disk.standin(), "Read-only file system");
  }
}

// The stand-in root itself read-only, with no LOCALAPPDATA to point elsewhere:
// the stop names the folder it could not make and the system's reason, not a
// missing variable.
TEST(VelquistEnvironment, AReadOnlyStandinRootIsNamedAsTheCause) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
  OwnDisk disk;
  ASSERT_TRUE(disk.mounted());
  ASSERT_TRUE(disk.make_read_only());
  const auto result = run_child(velquist_program, {velquist_program},
                                {{"LOCALAPPDATA", std::nullopt},
                                 {"VELQUIST_STANDIN_ROOT", disk.path().string()},
                                 {"CI", std::nullopt},
                                 {"VELQUIST_STANDIN_EXIT_AFTER_START", "0"}});
  expect_data_folder_stop(result,
                          {"client storage paths unavailable: local application data folder "
                           "unavailable: create " +
                               (disk.path() / "AppData" / "Local").string() + ": ",
                           "Read-only file system"});
  EXPECT_EQ(result.standard_error.find("LOCALAPPDATA is not set"), std::string::npos)
      << result.standard_error;
}

// The stand-in root read-only while the data folder can be written: the
// user's named objects cannot be kept, so not even the single-instance
// mutex; the stop names that folder and the system's reason, on the console
// and in the log, instead of an access refusal.
TEST(VelquistEnvironment, AReadOnlyStandinRootBesideAWritableDataFolderIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
  OwnDisk disk;
  ASSERT_TRUE(disk.mounted());
  ASSERT_TRUE(disk.make_read_only());
  TempFolder data;
  const fs::path local = data.root() / "local";
  fs::create_directories(local);
  const auto result = start(local, disk.path(), {}, "0");
  const std::string folder = (disk.path() / "kernel-objects" / "session").string();
  expect_data_folder_stop(
      result, {"create single-instance mutex: named objects cannot be kept in " + folder +
               ": Read-only file system (os error 30)"});
  EXPECT_EQ(result.standard_error.find("Access is denied"), std::string::npos)
      << result.standard_error;
  const std::string log = read_bytes(local / "Velquist" / "logs" / "Velquist.log");
  // The log keeps no paths (they are redacted), only the reason.
  EXPECT_NE(log.find("[startup] the data folder cannot be used: "), std::string::npos) << log;
  EXPECT_NE(log.find("named objects cannot be kept in "), std::string::npos) << log;
  EXPECT_NE(log.find("Read-only file system (os error 30)"), std::string::npos) << log;
}

// A first start on a disk with no room left: the storage roots cannot be
// written, the person is told, and the start stops.
TEST(VelquistEnvironment, AFirstStartOnAFullDiskSaysSoAndStops) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  OwnDisk disk;
  ASSERT_TRUE(disk.mounted());
  const fs::path local = disk.path() / "local";
  fs::create_directories(local);
  fill(disk.path() / "filler");
  expect_data_folder_stop(start(local, disk.standin(), {}, "0"),
                          {"client storage paths unavailable: ", "No space left on device"});
  expect_data_folder_box(disk.standin(), "No space left on device");
}

// The disk fills up after an earlier run: the start opens no client database
// (the page then shows its storage failure screen), says so, ends normally,
// and the earlier run's data is untouched.
TEST(VelquistEnvironment, AFullDiskLeavesTheDataAsItWasAndTheStartSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  OwnDisk disk;
  ASSERT_TRUE(disk.mounted());
  const fs::path local = disk.path() / "local";
  fs::create_directories(local);
  const auto earlier = start(local, disk.standin(), {}, "0");
  ASSERT_EQ(earlier.exit_code, 0) << earlier.standard_error;
  const fs::path data = local / "Velquist" / "data";
  ASSERT_TRUE(fs::exists(data / "velquist.db"));
  const auto before = files_under(data);
  fill(disk.path() / "filler");

  const auto result = start(local, disk.standin(), {}, "0");
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  const std::string said = result.standard_output + result.standard_error;
  EXPECT_NE(said.find("[setup] client database open at start failed: "), std::string::npos) << said;
  EXPECT_NE(said.find("\"cause\":\"local_database_unavailable\""), std::string::npos) << said;
  EXPECT_EQ(said.find("panicked"), std::string::npos) << said;
  expect_kept(before, files_under(data));
}

// A data folder started once, whose browser profile this test process then
// locks as another process's browser would: the lock's descriptor, or -1.
int hold_started_profile(const fs::path& local, const fs::path& standin) {
  fs::create_directories(local);
  const auto earlier = start(local, standin, {"--velquist-installer-exit"});
  EXPECT_EQ(earlier.exit_code, 0) << earlier.standard_error;
  const fs::path profile = local / "Velquist" / "webview" / "shared";
  fs::create_directories(profile);
  const int held =
      ::open((profile / "velquist-webview.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
    ::close(held);
    return -1;
  }
  return held;
}

// Another process holds the browser profile of this data folder (a second
// copy of the program on it, not yet answering): the start ends with the
// plain message and 1, without a fault report, and leaves the data alone.
TEST(VelquistEnvironment, ADataFolderHeldByAnotherProcessEndsWithThePlainMessageAndOne) {
  TempFolder folder;
  const fs::path local = folder.root() / "local";
  const fs::path standin = folder.root() / "standin";
  const int held = hold_started_profile(local, standin);
  ASSERT_GE(held, 0);
  const auto data = files_under(local / "Velquist" / ".storage-profiles");

  const auto result = start(local, standin, {}, "0");
  EXPECT_EQ(result.exit_code, 1) << result.standard_error;
  EXPECT_NE(result.standard_error.find(
                "Vel Quist is already running with this data folder; close it before "
                "starting another one.\n"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(result.standard_error.find("panicked"), std::string::npos) << result.standard_error;
  EXPECT_TRUE(boxes_shown(standin).empty());
  EXPECT_EQ(files_under(local / "Velquist" / ".storage-profiles"), data);
  ::close(held);
}

// The holder is a predecessor still ending (its browser closing after the
// mutex passed on): the start waits for it to let go and goes on.
TEST(VelquistEnvironment, ADataFolderLetGoByAnEndingProcessIsWaitedFor) {
  TempFolder folder;
  const fs::path local = folder.root() / "local";
  const fs::path standin = folder.root() / "standin";
  const int held = hold_started_profile(local, standin);
  ASSERT_GE(held, 0);
  std::thread ending([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::close(held);
  });

  const auto result = start(local, standin, {}, "0");
  ending.join();
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error.find("already running"), std::string::npos)
      << result.standard_error;
}

}  // namespace
