// The built program run as a child process over argument lists: the special
// modes' texts and exit codes, and a normal start in a temporary
// LOCALAPPDATA.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/core/base64.h"
#include "src/core/json.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/loopback_socket.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "tests/lib/child_process.h"
#include "tests/lib/startup_test_support.h"
#include "tests/support/test_locations.h"

namespace {

namespace fs = std::filesystem;
namespace wrm = velquist_lib::windows_run_mode;
using startup_test::folder_names;
using startup_test::lines_of;
using startup_test::read_bytes;
using startup_test::run_child;
using startup_test::TempFolder;
using startup_test::write_bytes;

using startup_test::sample_token;
using startup_test::velquist_program;

// A sandbox for one run: its own LOCALAPPDATA and stand-in root.
struct Sandbox {
  // Made by run() before the child starts, or by write_bytes when a test puts files in place
  // first.
  fs::path local() const { return folder.root() / "local"; }
  fs::path product() const { return local() / "Velquist"; }
  fs::path trace_dir() const { return product() / "logs" / "startup"; }
  // Runs the program to its end and returns its output and exit code. Without
  // VELQUIST_STANDIN_EXIT_AFTER_START in extra, or a switch that ends the program, a normal start
  // keeps running and this call does not return until something else stops it.
  startup_test::ChildResult run(
      std::vector<std::string> args,
      std::map<std::string, std::optional<std::string>> extra = {}) const {
    fs::create_directories(local());
    fs::create_directories(folder.root() / "tmp");
    std::map<std::string, std::optional<std::string>> environment = {
        {"LOCALAPPDATA", local().string()},
        {"TMPDIR", (folder.root() / "tmp").string()},
        {"VELQUIST_STANDIN_ROOT", (folder.root() / "standin").string()},
        {"CI", std::nullopt},
        {"VELQUIST_STANDIN_EXIT_AFTER_START", std::nullopt},
    };
    // Entries of extra replace the defaults of the same name, so
    // {"VELQUIST_STANDIN_EXIT_AFTER_START", "0"} takes the place of the none set above.
    for (auto& [name, value] : extra) environment[name] = value;
    args.insert(args.begin(), velquist_program);
    return run_child(velquist_program, args, environment);
  }
  TempFolder folder;
};

TEST(VelquistProcess, SpecialModesPrintTheirErrorAndExitWithTwo) {
  // A complete helper target, with 5 as the port to call back. The cases below either reach the
  // connection with it or add an argument that must be refused before that.
  const std::string helper = "--vq-recover-hung-primary=1:2:routed:none:5:" + sample_token + ":7:8";
  const std::string entry = "--vq-run-mode-task-entry=";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The refusals have an order. A helper or task entry given twice counts as having another
  // argument, even though both are alike. 16385 payload characters fail on length, while 16383
  // plus "*" make 16384, pass that check and fail because "*" is not a Base64 character. A
  // transition port that is no number is reported as a missing token, so the token is looked for
  // first. A root of one blank counts as missing.
  const std::vector<Case> cases = {
      {{helper, "--autostart"}, "recovery helper accepts no other arguments"},
      {{helper, helper}, "recovery helper accepts no other arguments"},
      {{"--vq-recover-hung-primary=1:2"}, "invalid recovery helper target"},
      // Nobody listens on port 5: the helper cannot reach its requester.
      {{helper}, "connect elevated recovery requester: Connection refused (os error 10061)"},
      {{entry + "e30", entry + "e30"},
       "administrator task entry cannot include unrelated arguments"},
      {{entry + std::string(16385, 'A')}, "invalid administrator task entry payload"},
      // 16384 bytes pass the length check and reach decoding.
      {{entry + std::string(16383, 'A') + "*"}, "invalid administrator task entry encoding"},
      {{"--vq-run-mode-transition-token=" + sample_token, "foo"},
       "run-mode transition cannot include unrelated arguments"},
      {{"--vq-run-mode-transition-port=abc"}, "missing transition token"},
      {{"--autostart", "--desktop-build-contract"}, "desktop_build_contract_arguments_invalid"},
      {{"--upgrade-acceptance-root"}, "upgrade_acceptance_arguments_invalid"},
      {{"--upgrade-acceptance-root", "/tmp/run-x", "fourth"},
       "upgrade_acceptance_arguments_invalid"},
      {{"--autostart", "--upgrade-acceptance-root", "/tmp/run-x"},
       "upgrade_acceptance_arguments_invalid"},
      {{"--upgrade-acceptance-root", " "}, "upgrade_acceptance_root_missing"},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    const auto result = sandbox.run(c.args);
    // Some of the arguments are over 16,000 characters long, so failure messages show the first
    // 60.
    const std::string shown = c.args.front().substr(0, 60);
    EXPECT_EQ(result.exit_code, 2) << shown;
    // Compared whole, so a further log line or a missing line end on standard error fails as well.
    EXPECT_EQ(result.standard_error, c.error + "\n") << shown;
    EXPECT_EQ(result.standard_output, "") << shown;
    // run() made this folder before the child started, so an empty listing means the child left
    // nothing in it.
    EXPECT_TRUE(folder_names(sandbox.local()).empty())
        << shown << ": a special mode writes no trace or log";
  }
}

// Reads the phase names out of a startup trace, which holds one JSON object per line, in the order
// they were written.
std::vector<std::string> trace_phases(const fs::path& file) {
  std::vector<std::string> phases;
  const auto lines = lines_of(read_bytes(file));
  for (std::size_t i = 1; i < lines.size(); ++i)
    phases.push_back((*core::parse_json(lines[i]))["phase"]);
  return phases;
}

// The count is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller therefore still gets a path: the first name, or an empty path when there is
// none.
fs::path only_trace_file(const fs::path& dir) {
  const auto names = folder_names(dir);
  EXPECT_EQ(names.size(), 1u);
  return names.empty() ? fs::path() : dir / names.front();
}

// The loader lists what every start maps before the program's first line:
// the OCR engine's library is loaded by the first recognition and libcurl by
// the HTTP engines' threads instead.
TEST(VelquistProcess, AStartMapsNeitherTheOcrEngineNorTheHttpLibrary) {
  // With this variable set, the dynamic loader prints the libraries it would map and ends without
  // running the program. That is why no sandbox is needed here.
  const auto listed =
      run_child(velquist_program, {velquist_program}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  ASSERT_EQ(listed.exit_code, 0) << listed.standard_error;
  // Shows that a listing really came. Without it, empty output would satisfy the checks for absent
  // libraries below.
  EXPECT_NE(listed.standard_output.find("libc.so"), std::string::npos) << listed.standard_output;
  // The names carry no suffix, so any version of these libraries in the listing is found.
  for (const std::string_view library : {"libtesseract", "liblept", "libcurl"}) {
    EXPECT_EQ(listed.standard_output.find(library), std::string::npos) << listed.standard_output;
  }
}

TEST(VelquistProcess, InstallerExitStartsAndEndsCleanly) {
  Sandbox sandbox;
  const auto result = sandbox.run({"--velquist-installer-exit"});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_TRUE(fs::is_directory(sandbox.product()));
  // The marker is compared byte for byte, including the two-space indent and the absence of a line
  // end after the brace.
  EXPECT_EQ(read_bytes(sandbox.product() / ".storage-profiles" / "primary-generations" /
                       "generation-3.json"),
            "{\n  \"schemaVersion\": 1,\n  \"generation\": 3\n}");
  EXPECT_TRUE(fs::exists(sandbox.product() / "logs" / "Velquist.log"));

  const fs::path trace = only_trace_file(sandbox.trace_dir());
  const auto header = *core::parse_json(lines_of(read_bytes(trace)).front());
  EXPECT_EQ(header["schemaVersion"], 2);
  EXPECT_EQ(header["fromAutostart"], false);
  EXPECT_EQ(header["appVersion"], "0.8.0");
  EXPECT_EQ(header["revisionSource"], "release-input");
  EXPECT_EQ(header["buildMode"], "release");
  EXPECT_EQ(header["buildRevision"].get<std::string>().size(), 40u);
  // This test program started it.
  EXPECT_EQ(header["parentProcess"], std::to_string(platform::current_process_id()) + ":" +
                                         platform::current_executable_path()->filename().string());
  // The startup id is both in the header and in the file name, so a trace can be matched to its
  // run from either side.
  EXPECT_EQ(trace.filename().string(),
            "startup-" + header["startupId"].get<std::string>() + ".jsonl");
  // The whole list is compared, so a phase that is added, lost or moved fails here and this list
  // has to change with it.
  EXPECT_EQ(
      trace_phases(trace),
      (std::vector<std::string>{"process_entry", "paths_ready", "panic_hook_ready", "logger_ready",
                                "setup_entered", "event_loop_started", "exit"}));
}

// Standard output is a pipe here, not a terminal: the log lines reach it
// whole and without colour escapes, whatever TERM says.
TEST(VelquistProcess, LogLinesOnAPipeCarryNoColourEscapes) {
  Sandbox sandbox;
  const auto result = sandbox.run({"--velquist-installer-exit"}, {{"TERM", "xterm-256color"}});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  // Proves that log lines reached the pipe at all; the search for escapes would otherwise pass on
  // empty output.
  EXPECT_NE(result.standard_output.find(" INFO "), std::string::npos) << result.standard_output;
  EXPECT_EQ(result.standard_output.find('\x1b'), std::string::npos) << result.standard_output;
}

TEST(VelquistProcess, ExitRequestCodeIsTheProcessExitCode) {
  Sandbox sandbox;
  // 40 older trace files: the start keeps its own and the 31 newest.
  for (int i = 0; i < 40; ++i) {
    // Pads the number to 20 digits so that order by name is order by i. For i = 7 it is 18 zeros,
    // "1" and "7", which reads 17; for i = 12 it is 17 zeros, "1" and "12", which reads 112. The
    // leading zeros also place these names before that of the new run.
    write_bytes(
        sandbox.trace_dir() / ("startup-" + std::string(19 - std::to_string(i).size(), '0') + "1" +
                               std::to_string(i) + "-0000000001.jsonl"),
        "{}\n");
  }
  const auto result = sandbox.run({"--autostart"}, {{"VELQUIST_STANDIN_EXIT_AFTER_START", "3"}});
  EXPECT_EQ(result.exit_code, 3) << result.standard_error;
  const auto names = folder_names(sandbox.trace_dir());
  // 40 old files and the new one make 41, and 32 stay. The nine that go are i = 0 to 8, so the
  // oldest one left is i = 9, whose number reads 19.
  ASSERT_EQ(names.size(), 32u);
  // Relies on the listing being sorted by name and on the run's own id sorting after the padded
  // ones. The header check below would catch an old file here, since those hold just "{}".
  const fs::path own = sandbox.trace_dir() / names.back();
  const auto header = *core::parse_json(lines_of(read_bytes(own)).front());
  EXPECT_EQ(header["fromAutostart"], true);
  EXPECT_EQ(trace_phases(own).back(), "exit");
  EXPECT_EQ(names.front(), "startup-00000000000000000019-0000000001.jsonl")
      << "the nine oldest went";
}

TEST(VelquistProcess, InstallerRelaunchDropsTransitionSwitches) {
  Sandbox sandbox;
  // A transition token beside an unrelated argument normally ends the program with code 2. Here
  // the relaunch switch makes the program drop the transition switches, so the same mix starts,
  // writes its trace and ends with 0.
  const auto result = sandbox.run({"--velquist-installer-relaunch",
                                   "--vq-run-mode-transition-token=" + sample_token,
                                   "--vq-run-mode-transition-port=0", "--velquist-installer-exit"});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(trace_phases(only_trace_file(sandbox.trace_dir())).back(), "exit");
}

TEST(VelquistProcess, NewerGenerationMarkerMovesTheDurableRoot) {
  Sandbox sandbox;
  // Written before the run, since the program decides on its storage root while starting.
  // Generation 4 is one above the 3 that the program writes for itself on a fresh folder.
  write_bytes(sandbox.product() / ".storage-profiles" / "primary-generations" / "generation-4.json",
              "{\"schemaVersion\":1,\"generation\":4}");
  const auto result = sandbox.run({"--velquist-installer-exit"});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  // The older program keeps its own profile beside the newer one's, under its own generation
  // number, and writes no marker for generation 3 among the primary ones.
  EXPECT_TRUE(fs::exists(sandbox.product() / ".storage-profiles" / "compatibility" /
                         "generation-3" / "storage-profile.json"));
  EXPECT_FALSE(fs::exists(sandbox.product() / ".storage-profiles" / "primary-generations" /
                          "generation-3.json"));
  EXPECT_TRUE(fs::exists(sandbox.product() / "logs" / "Velquist.log"))
      << "logs stay under the local data root";
}

TEST(VelquistProcess, UnusableStorageRootsStopTheStartWith101) {
  Sandbox sandbox;
  // Valid JSON without the fields of a marker. It must stop the start and not be taken for a fresh
  // folder or be overwritten.
  write_bytes(sandbox.product() / ".storage-profiles" / "primary-generations" / "generation-3.json",
              "{}");
  const auto result = sandbox.run({"--velquist-installer-exit"});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.standard_error.find(
                "client storage paths unavailable: parse primary generation marker "),
            std::string::npos)
      << result.standard_error;
  // The trace is opened before the storage paths are settled, so even this early stop leaves one.
  // paths_ready is missing because the failure came before it.
  EXPECT_EQ(trace_phases(only_trace_file(sandbox.trace_dir())),
            (std::vector<std::string>{"process_entry", "panic"}));
}

TEST(VelquistProcess, RestartIntentIsConsumedByTheStart) {
  Sandbox sandbox;
  const fs::path intent = sandbox.product() / "runtime" / "main-window-restart-intent.json";
  // Content that cannot be parsed must still be removed; if it stayed, each later start would meet
  // the same bad file again.
  write_bytes(intent, "not json");
  const auto result = sandbox.run({"--velquist-installer-exit"});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_FALSE(fs::exists(intent));
  const std::string log = read_bytes(sandbox.product() / "logs" / "Velquist.log");
  EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  // The message is followed by the parser's own words, so the search stops at the fixed part.
  EXPECT_NE(
      log.find("semanticKind=degraded [main-window-recovery] discarded unreadable restart intent: "
               "parse main-window restart intent: "),
      std::string::npos)
      << log;
}

TEST(VelquistProcess, DesktopBuildContractCheckPrintsItsFacts) {
  Sandbox sandbox;
  const auto result = sandbox.run({"--desktop-build-contract"});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  ASSERT_TRUE(result.standard_output.ends_with("}\n")) << result.standard_output;
  // Cuts the line end off before parsing. The assertion above guarantees that there is one, so the
  // subtraction cannot go below zero.
  auto facts =
      core::parse_json(result.standard_output.substr(0, result.standard_output.size() - 1));
  ASSERT_TRUE(facts) << result.standard_output;
  EXPECT_EQ((*facts)["appIdentifier"], "com.velquist");
  EXPECT_EQ((*facts)["productDirectoryName"], "Velquist");
  EXPECT_TRUE(folder_names(sandbox.local()).empty()) << "the check touches no user storage";
}

// The stages of the setup span as the log has them, in order.
std::vector<std::string> setup_stages(const std::string& log) {
  std::vector<std::string> stages;
  constexpr std::string_view marker = "operation=setup:initialize stage=";
  for (const std::string& line : lines_of(log)) {
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    const std::string rest = line.substr(at + marker.size());
    // When the stage is the last word of the line, find returns npos and substr takes all that is
    // left.
    stages.push_back(rest.substr(0, rest.find(' ')));
  }
  return stages;
}

TEST(VelquistProcess, TheSetupLogsItsStagesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> stages;
  };
  // Both lists end with scope-exited, also the one that leaves the setup early, while
  // setup-returning appears just for the start that runs to the end. The lists are compared whole,
  // so a new stage has to be added here in its place.
  const std::vector<Case> cases = {
      {"an installer's exit request stops after the managed images",
       {"--velquist-installer-exit"},
       {"started", "managed-image-cleanup-finished", "scope-exited"}},
      {"a normal start runs every step",
       {"--autostart"},
       {"started", "managed-image-cleanup-finished", "platform-preactivation-finished",
        "consent-and-startup-inputs-finished", "visibility-state-finished",
        "autostart-maintenance-finished", "webviews-created", "prewarm-and-deep-links-finished",
        "pinned-settings-finished", "native-material-finished", "taskbar-policy-finished",
        "window-state-restore-finished", "event-handlers-and-command-server-dispatched",
        "setup-returning", "scope-exited"}},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    // Both cases get the exit variable, but the first ends through its own switch. The normal
    // start needs it, because it would otherwise keep running.
    const auto result = sandbox.run(c.args, {{"VELQUIST_STANDIN_EXIT_AFTER_START", "0"}});
    EXPECT_EQ(result.exit_code, 0) << c.name << ": " << result.standard_error;
    EXPECT_EQ(setup_stages(read_bytes(sandbox.product() / "logs" / "Velquist.log")), c.stages)
        << c.name;
  }
}

// What a start finds before its first window: images left in the managed
// folder by an earlier run go, and the main window's creation is watched.
TEST(VelquistProcess, AStartSweepsLeftImagesAndWatchesTheMainWindowsCreation) {
  Sandbox sandbox;
  // The profile's own temporary folder, under its stand-in root.
  const fs::path temporary = sandbox.folder.root() / "standin" / "Temp";
  const fs::path images = temporary / "velquist-images-com_velquist";
  fs::create_directories(images);
  // Has the form the clean-up removes: "image-", 32 hexadecimal digits and ".png". Digits of both
  // cases are used, so the match must accept upper and lower case.
  const fs::path stale = images / "image-0123456789abcdef0123456789ABCDEF.png";
  // Lies in the same folder but has another kind of name. It must stay and is the one counted
  // under skippedEntries.
  const fs::path other = images / "notes.txt";
  // The unnamed streams are closed at the end of their statements, so both files are complete on
  // disk before the program starts.
  std::ofstream(stale) << "png";
  std::ofstream(other) << "text";
  const auto result = sandbox.run({"--autostart"}, {{"VELQUIST_STANDIN_EXIT_AFTER_START", "0"}});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
  const std::string log = read_bytes(sandbox.product() / "logs" / "Velquist.log");
  // Each line is searched from the start of the log, so this shows that they are there and not in
  // which order.
  for (const char* line :
       {"[managed-image] startup cleanup removedFiles=1 skippedEntries=1 failedFiles=0",
        "event=startup_webview_message_pump_waker state=started operation=webview:create-main",
        "event=startup_webview_message_pump_waker state=stopped operation=webview:create-main",
        "operation=webview:create-main stage=created"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// The start's leftover clean-up reads records of extension processes a
// killed run left; records that name processes of the user's own (by id and
// start time, or the group of a gone leader) end none of them.
TEST(VelquistProcess, LeftoverRecordsNamingTheUsersOwnProcessesEndNothing) {
  Sandbox sandbox;
  // A real process of the user's to be spared. It makes itself the leader of its own process
  // group, so its process id is also a group id, which the second record below needs.
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    // If the exec fails, the forked copy has to end here. Returning would let it go on running the
    // tests a second time, and _exit also skips the parent's exit handlers and buffered output.
    _exit(127);
  }
  // Its start time as /proc has it, field 22.
  std::string stat;
  // Until the exec has happened, /proc shows the test program's own name. Seeing "(sleep)" also
  // means that the group was set up, as that comes first. The wait is at most 2000 times 5 ms,
  // about ten seconds.
  for (int tries = 0; tries < 2000; ++tries) {
    stat = read_bytes("/proc/" + std::to_string(sleeper) + "/stat");
    if (stat.find("(sleep)") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The command name in field 2 may itself hold blanks or brackets, so the split begins after the
  // last ")". Skipping two characters, the bracket and the blank, leaves field 3 as the first
  // word.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string start;
  // The first read gives field 3, so the twentieth gives field 22. The count is tested before the
  // read, which leaves start at that field.
  for (int at = 0; at < 20 && fields >> start; ++at) {
  }
  const fs::path records = sandbox.product() / "extension-process-records";
  // The name carries the whole record as process id and start time. The second uses 1, which is
  // not the sleeper's start time, so the id no longer names the recorded process while a group of
  // that number still exists.
  const std::vector<std::string> names = {
      std::to_string(sleeper) + "-" + start,  // the process itself
      std::to_string(sleeper) + "-1",         // its group, as of a gone leader
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The file is empty because the clean-up takes what it needs from the name.
    write_bytes(records / name, "");
    const auto result = sandbox.run({"--autostart"}, {{"VELQUIST_STANDIN_EXIT_AFTER_START", "0"}});
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // A record that names nothing to end is still used up by the start.
    EXPECT_FALSE(fs::exists(records / name)) << "the record stays";
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running. Had the start killed it,
    // the call would return its process id.
    EXPECT_EQ(::waitpid(sleeper, &status, WNOHANG), 0) << "the start ended the user's process";
  }
  ::kill(sleeper, SIGKILL);
  // Waiting after the kill collects the ended process, so no zombie is left for the rest of the
  // test program.
  int status = 0;
  ::waitpid(sleeper, &status, 0);
}

// The product runtime (tray, hooks) comes up at the pre-activation, before
// the main window exists; the freeze watchdog is installed with the event
// handlers (its line is a debug one).
TEST(VelquistProcess, TheProductRuntimeComesUpBeforeTheMainWindow) {
  Sandbox sandbox;
  fs::create_directories(sandbox.product() / "config");
  // Has to be there before the start, because the watchdog's line is written at debug level and
  // would be missing from the log otherwise.
  write_bytes(sandbox.product() / "config" / "local.json", R"({"local.app.logLevel":"debug"})");
  const auto result = sandbox.run({"--autostart"}, {{"VELQUIST_STANDIN_EXIT_AFTER_START", "0"}});
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  const std::string log = read_bytes(sandbox.product() / "logs" / "Velquist.log");
  const std::vector<std::string> in_order = {
      "operation=setup:initialize stage=managed-image-cleanup-finished",
      "[windows-run-mode] event=preactivation outcome=activated pid=",
      "operation=setup:initialize stage=platform-preactivation-finished",
      "operation=webview:create-main stage=created",
      "operation=setup:initialize stage=window-state-restore-finished",
      "[freeze-watchdog] installed interval_ms=30000 main_heartbeat_stale_ms=45000",
      "operation=setup:initialize stage=event-handlers-and-command-server-dispatched",
  };
  // Moves past each line that is found, so the next one must come later in the log. The list
  // thereby checks order, and other lines may stand in between.
  std::size_t from = 0;
  for (const std::string& line : in_order) {
    const std::size_t at = log.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << " missing after offset " << from;
    from = at + line.size();
  }
  // The position is now behind the last expected line, so a further installation logged after it
  // is found.
  EXPECT_EQ(log.find("[freeze-watchdog] installed", from), std::string::npos) << "installed twice";
}

// A start that already runs in the chosen mode, or whose run mode is left
// alone for a visual capture, stays the primary; a missing or misspelt
// choice is written first (Administrator for a store of an older layout).
TEST(VelquistProcess, AStartInTheChosenModeStaysThePrimaryAfterTheChoiceIsSettled) {
  // stored_after is what the settings file holds after the run, and mode is what the program ran
  // as. They are separate because they can differ, as in the visual capture case, where
  // administrator is stored and the run stays Ordinary.
  struct Case {
    const char* name;
    const char* local_store;
    const char* integrity;
    const char* visual_capture;  // none: unset
    const char* stored_after;
    const char* mode;
  };
  // The stored value is compared with its case: "Administrator" is not a known choice and becomes
  // ordinary. Version 3 counts as an older layout and gets administrator, while version 6 and a
  // store with no version get ordinary. Where the stored choice is kept, the integrity given
  // matches it, so no change of mode is needed.
  const Case cases[] = {
      {"a fresh store", "{}", "medium", nullptr, "ordinary", "Some(Ordinary)"},
      {"Administrator chosen, started elevated", R"({"local.windows.runMode":"administrator"})",
       "high", nullptr, "administrator", "Some(Administrator)"},
      {"a misspelt choice is overwritten", R"({"local.windows.runMode":"Administrator"})", "medium",
       nullptr, "ordinary", "Some(Ordinary)"},
      {"an older store chooses Administrator; a visual capture keeps the mode",
       R"({"__version":3})", "medium", "1", "administrator", "Some(Ordinary)"},
      {"a newer store chooses Normal", R"({"__version":6})", "medium", nullptr, "ordinary",
       "Some(Ordinary)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    fs::create_directories(sandbox.product() / "config");
    write_bytes(sandbox.product() / "config" / "local.json", c.local_store);
    // VISUAL_CAPTURE is set to none explicitly for the cases that do not use it, so that a value
    // in the tester's environment cannot change their result.
    std::map<std::string, std::optional<std::string>> environment = {
        {"VELQUIST_STANDIN_EXIT_AFTER_START", "0"},
        {"VELQUIST_STANDIN_INTEGRITY", c.integrity},
        {"VISUAL_CAPTURE",
         c.visual_capture ? std::optional<std::string>(c.visual_capture) : std::nullopt}};
    const auto result = sandbox.run({}, environment);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const auto local = core::Json::parse(read_bytes(sandbox.product() / "config" / "local.json"));
    // A missing key gives an empty string, which equals none of the expected values, so a choice
    // that was not written fails.
    EXPECT_EQ(local.value("local.windows.runMode", std::string()), c.stored_after);
    const std::string log = read_bytes(sandbox.product() / "logs" / "Velquist.log");
    const std::size_t activated =
        log.find("[windows-run-mode] event=preactivation outcome=activated pid=");
    ASSERT_NE(activated, std::string::npos) << log;
    // Searched from the activation message on, so that an earlier line naming a role and mode does
    // not count.
    EXPECT_NE(log.find(std::string(" role=primary mode=") + c.mode, activated), std::string::npos)
        << log;
    // This event would mean that the program had begun to hand over to another process instead of
    // staying the primary.
    EXPECT_EQ(log.find("event=transition-parent"), std::string::npos) << "no transition";
  }
}

// A transition child whose parent it cannot validate tells the parent so in
// its ready message, logs why it gives up and ends with code 0 (the parent
// keeps running); it never goes on as a second primary.
TEST(VelquistProcess, ATransitionChildThatCannotValidateItsParentReportsAndEndsWithZero) {
  Sandbox sandbox;
  // Must be listening before the child starts, since the child is told the port on its command
  // line and connects to it.
  auto listener = platform::LoopbackListener::listen();
  ASSERT_TRUE(listener) << listener.error().text();
  const std::string port = std::to_string(listener->port());
  std::optional<startup_test::ChildResult> result;
  // run() blocks until the child ends, while the child needs this test to answer on the socket, so
  // the two have to go on side by side. result belongs to the thread until it is joined.
  std::thread child([&] {
    result = sandbox.run(
        {"--vq-run-mode-transition-token=" + sample_token, "--vq-run-mode-transition-port=" + port,
         "--vq-run-mode-transition-target=ordinary", "--vq-run-mode-transition-persist=0",
         "--vq-run-mode-transition-parent=1", "--vq-run-mode-transition-development-supervisor=0",
         "--vq-run-mode-transition-initial-preference=ordinary",
         "--vq-run-mode-transition-repair-task=0"},
        {{"VELQUIST_STANDIN_EXIT_AFTER_START", "0"}});
  });
  std::optional<platform::LoopbackSocket> connection;
  // try_accept reports success with nothing in it while nobody has connected, and an error when
  // the listener itself fails, so only the first is tried again. 600 tries of 50 ms give the child
  // about thirty seconds.
  for (int attempt = 0; attempt < 600 && !connection; ++attempt) {
    auto accepted = listener->try_accept();
    ASSERT_TRUE(accepted) << accepted.error().text();
    if (*accepted) {
      connection = std::move(*accepted);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(connection) << "the child never connected";
  // A child that connects and then says nothing must not block the test for good.
  ASSERT_TRUE(connection->set_receive_timeout(std::chrono::seconds(30)));
  auto ready = wrm::read_child_ready_message(*connection);
  // result is written by the thread, so it may be read from here on and not before.
  child.join();
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->token, sample_token);
  // The parent named on the command line is process 1, not this test. The child repeats the number
  // it was given, together with the token, so the requester can tell whose answer it is.
  EXPECT_EQ(ready->parent_process_id, 1u);
  EXPECT_EQ(ready->failure, wrm::RunModeTransitionFailure::handshake_rejected);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 0) << result->standard_error;
  const std::string log = read_bytes(sandbox.product() / "logs" / "Velquist.log");
  // Together the lines show the way to the end: which check refused the parent, that nothing had
  // to be rolled back, and that the pre-activation was given up.
  for (const std::string_view line :
       {"[windows-run-mode] event=transition-child stage=validate-parent check=parent-integrity "
        "outcome=rejected expected=Administrator observed=None",
        "[windows-run-mode] event=transition-child outcome=aborted error=administrator "
        "transition child preparation failed: HandshakeRejected rollback_failure=NotRequired",
        "[windows-run-mode] event=preactivation outcome=aborted pid="}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The setup must not get past the pre-activation; this stage in the log would mean that the
  // child had gone on as a primary.
  EXPECT_EQ(log.find("stage=platform-preactivation-finished"), std::string::npos);
}

}  // namespace

// The installer's companion finds the running program's exit event by the
// name in the signal file; setting it ends the program with code 0.
TEST(VelquistProcess, TheInstallerExitSignalEndsTheRunningProgramWithZero) {
  Sandbox sandbox;
  const fs::path signal = sandbox.product() / "installer-exit-signal-v1";
  std::optional<startup_test::ChildResult> result;
  // No exit variable is given, so the program runs until the event set below ends it. run() blocks
  // for that time and therefore needs its own thread.
  std::thread child([&] { result = sandbox.run({"--autostart"}); });
  std::string content;
  // The child is a real process: its file is looked at until it is whole.
  const auto whole = [&] { return content.size() > 2 && content.ends_with("\r\n"); };
  // Up to 600 tries of 100 ms, about a minute, for the program to start and write the file.
  for (int attempt = 0; attempt < 600 && !whole(); ++attempt) {
    if (fs::exists(signal)) content = read_bytes(signal);
    if (!whole()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(content.empty()) << "no signal file";
  const std::string prefix = "Local\\VelquistInstallerExit-com.velquist-v1-";
  // The prefix, 32 digits and the two bytes of the line end. This is asserted because the fixed
  // positions used below depend on the length.
  ASSERT_EQ(content.size(), prefix.size() + 32 + 2) << content;
  EXPECT_EQ(content.substr(0, prefix.size()), prefix);
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
  const std::string digits = content.substr(prefix.size(), 32);
  // isdigit is undefined for negative values, which a plain char can have, hence the cast. Capital
  // hexadecimal digits are refused.
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
  })) << digits;
  // In a UUID written without dashes, the version is the thirteenth digit, after the groups of
  // eight and four, so it stands at index 12.
  EXPECT_EQ(digits[12], '4') << "a version-4 token";

  // The companion's side: open by the whole name and set it once.
  const std::string name = content.substr(0, content.size() - 2);
  const char* previous = std::getenv("VELQUIST_STANDIN_ROOT");
  // Copied into a string because the setenv below may make the pointer from getenv invalid. The
  // optional keeps unset apart from set but empty.
  const std::optional<std::string> kept =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("VELQUIST_STANDIN_ROOT", (sandbox.folder.root() / "standin").c_str(), 1);
  auto event = platform::open_event(name);
  if (event) {
    EXPECT_TRUE(platform::set_event(*event));
    (void)platform::close_handle(*event);
  }
  // Returns once the program has ended. The trace and the exit code are complete then, and result
  // may be read.
  child.join();
  ASSERT_TRUE(event) << "the event named in the file does not exist";
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 0) << result->standard_error;
  EXPECT_EQ(trace_phases(only_trace_file(sandbox.trace_dir())).back(), "exit");
  // The program has gone, and its event with it.
  EXPECT_FALSE(platform::open_event(name));
  // Puts the variable back for the tests that run after this one in the same process. It is
  // removed when it was not set before, since an empty value is not the same as none.
  if (kept) {
    ::setenv("VELQUIST_STANDIN_ROOT", kept->c_str(), 1);
  } else {
    ::unsetenv("VELQUIST_STANDIN_ROOT");
  }
}
