#include "src/startup_diagnostics/startup_trace.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/startup_diagnostics/lifecycle_span.h"
#include "src/startup_diagnostics/startup_trace_files.h"
#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace sd = velquist_lib::startup_diagnostics;
using startup_test::folder_names;
using startup_test::lines_of;
using startup_test::read_bytes;
using startup_test::TempFolder;
using startup_test::write_bytes;

const sd::StartupBuildIdentity build{"0.8.0", std::string(40, 'a'), "release-input", "release"};

std::string trace_name(std::int64_t ms, std::uint32_t pid) {
  return sd::startup_trace_file_name(sd::startup_trace_id(ms, pid));
}

TEST(StartupTraceFiles, IdentifiersAndNames) {
  EXPECT_EQ(sd::startup_trace_id(1'700'000'000'123, 4321), "00000001700000000123-0000004321");
  EXPECT_EQ(sd::startup_trace_id(-5, 7), "00000000000000000000-0000000007");
  EXPECT_EQ(trace_name(1, 2).size(), 45u);
  struct Case {
    std::string name;
    bool conforming;
  };
  const Case cases[] = {
      {"startup-00000001700000000123-0000004321.jsonl", true},
      {"startup-0000001700000000123-0000004321.jsonl", false},
      {"startup-00000001700000000123-000004321.jsonl", false},
      {"startup-0000000170000000012x-0000004321.jsonl", false},
      {"startup-00000001700000000123_0000004321.jsonl", false},
      {"startup-00000001700000000123-0000004321.json", false},
      {"Startup-00000001700000000123-0000004321.jsonl", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sd::is_startup_trace_file_name(c.name), c.conforming) << c.name;
}

TEST(StartupTrace, HeaderThenPhasesAsJsonLines) {
  TempFolder folder;
  core::ManualClock clock(1'700'000'000'000);
  sd::StartupTraceRecorder trace(clock, 4321);
  EXPECT_EQ(trace.record(sd::StartupPhase::paths_ready).error(),
            "process startup trace is unavailable");
  EXPECT_FALSE(trace.startup_window_active());

  const fs::path dir = folder.root() / "logs" / "startup";
  ASSERT_TRUE(trace.begin(dir, {"velquist", "--autostart"}, build, "77:explorer.exe"));
  EXPECT_TRUE(trace.startup_window_active());
  clock.advance(std::chrono::milliseconds(5));
  ASSERT_TRUE(trace.record(sd::StartupPhase::paths_ready));
  EXPECT_EQ(trace.begin(dir, {"velquist"}, build, "x").error(),
            "process startup trace already initialized");
  EXPECT_EQ(folder_names(dir).size(), 1u) << "a refused second set-up creates no file";

  const fs::path file = dir / "startup-00000001700000000000-0000004321.jsonl";
  ASSERT_EQ(trace.trace_path(), file);
  const std::string text = read_bytes(file);
  ASSERT_TRUE(text.ends_with("\n"));
  EXPECT_EQ(
      lines_of(text),
      (std::vector<std::string>{
          "{\"schemaVersion\":2,\"startupId\":\"00000001700000000000-0000004321\",\"pid\":4321,"
          "\"fromAutostart\":true,\"appVersion\":\"0.8.0\",\"buildRevision\":\"" +
              std::string(40, 'a') +
              "\",\"revisionSource\":\"release-input\",\"buildMode\":\"release\","
              "\"parentProcess\":\"77:explorer.exe\"}",
          "{\"epochMs\":1700000000000,\"phase\":\"process_entry\"}",
          "{\"epochMs\":1700000000005,\"phase\":\"paths_ready\"}",
      }));
}

TEST(StartupTrace, AutostartOnlyAsAWholeArgument) {
  EXPECT_TRUE(sd::startup_args_from_autostart({"velquist", "--autostart"}));
  EXPECT_FALSE(sd::startup_args_from_autostart({"velquist", "--autostart=1"}));
  EXPECT_FALSE(sd::startup_args_from_autostart({"velquist", "x--autostart"}));
  EXPECT_FALSE(sd::startup_args_from_autostart({"velquist"}));
}

TEST(StartupTrace, RetentionKeepsOwnFileAndTheNewestOthers) {
  TempFolder folder;
  const fs::path dir = folder.root() / "startup";
  std::vector<std::string> old;
  for (int i = 0; i < 40; ++i) {
    old.push_back(trace_name(1'600'000'000'000 + i, 100 + i));
    write_bytes(dir / old.back(), "{}\n");
  }
  // Not conforming: never counted, never removed.
  write_bytes(dir / "startup-123-4.jsonl", "x");
  write_bytes(dir / "notes.txt", "x");
  fs::create_directories(dir / trace_name(1'500'000'000'000, 1));

  core::ManualClock clock(1'700'000'000'000);
  sd::StartupTraceRecorder trace(clock, 9);
  ASSERT_TRUE(trace.begin(dir, {"velquist"}, build, "1:init"));
  // Until the start knows it is the primary, every earlier trace stays.
  EXPECT_EQ(folder_names(dir).size(), old.size() + 4);
  ASSERT_TRUE(trace.prune_earlier_traces());

  std::vector<std::string> expected(old.begin() + 9, old.end());
  expected.push_back(trace_name(1'700'000'000'000, 9));
  expected.push_back(trace_name(1'500'000'000'000, 1));
  expected.push_back("notes.txt");
  expected.push_back("startup-123-4.jsonl");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(dir), expected);
}

TEST(StartupTrace, OwnFileIsNeverPrunedEvenWhenOldest) {
  TempFolder folder;
  const fs::path dir = folder.root();
  for (int i = 0; i < 33; ++i) write_bytes(dir / trace_name(1'800'000'000'000 + i, 5), "");
  core::ManualClock clock(1'700'000'000'000);  // older than every other file
  sd::StartupTraceRecorder trace(clock, 9);
  ASSERT_TRUE(trace.begin(dir, {"velquist"}, build, "1:init"));
  ASSERT_TRUE(trace.prune_earlier_traces());
  const auto names = folder_names(dir);
  EXPECT_EQ(names.size(), 33u) << "34 files, one expired slot taken by the own file: one removed";
  EXPECT_EQ(names.front(), trace_name(1'700'000'000'000, 9));
  EXPECT_FALSE(fs::exists(dir / trace_name(1'800'000'000'000, 5)));
}

TEST(StartupTrace, FullFileRefusesRecordsButStillEndsTheStartupWindow) {
  TempFolder folder;
  core::ManualClock clock(1'700'000'000'000);
  sd::StartupTraceRecorder trace(clock, 9);
  ASSERT_TRUE(trace.begin(folder.root(), {"velquist"}, build, "1:init"));
  const fs::path file = *trace.trace_path();
  const std::string padding(65500 - fs::file_size(file) - 1, 'x');
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << padding << '\n';
  }
  ASSERT_EQ(fs::file_size(file), 65500u);
  EXPECT_EQ(trace.record(sd::StartupPhase::storage_ready).error(),
            "startup trace reached its size limit");
  EXPECT_TRUE(trace.startup_window_active());
  EXPECT_EQ(trace.record(sd::StartupPhase::main_ready).error(),
            "startup trace reached its size limit");
  EXPECT_FALSE(trace.startup_window_active());
  EXPECT_EQ(fs::file_size(file), 65500u);
}

TEST(StartupTrace, PhasesAfterStorageReadyEndTheWindow) {
  struct Case {
    sd::StartupPhase phase;
    bool window_after;
  };
  const Case cases[] = {{sd::StartupPhase::event_loop_started, true},
                        {sd::StartupPhase::storage_ready, true},
                        {sd::StartupPhase::main_ready, false},
                        {sd::StartupPhase::exit, false},
                        {sd::StartupPhase::panic, false}};
  for (const Case& c : cases) {
    TempFolder folder;
    core::ManualClock clock;
    sd::StartupTraceRecorder trace(clock, 9);
    ASSERT_TRUE(trace.begin(folder.root(), {"velquist"}, build, "1:init"));
    ASSERT_TRUE(trace.record(c.phase));
    EXPECT_EQ(trace.startup_window_active(), c.window_after) << sd::startup_phase_text(c.phase);
    EXPECT_TRUE(
        lines_of(read_bytes(*trace.trace_path()))
            .back()
            .ends_with("\"phase\":\"" + std::string(sd::startup_phase_text(c.phase)) + "\"}"));
  }
}

TEST(StartupTrace, ConcurrentRecordsLandAsWholeLines) {
  TempFolder folder;
  core::ManualClock clock;
  sd::StartupTraceRecorder trace(clock, 9);
  ASSERT_TRUE(trace.begin(folder.root(), {"velquist"}, build, "1:init"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) (void)trace.record(sd::StartupPhase::storage_ready);
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = lines_of(read_bytes(*trace.trace_path()));
  ASSERT_EQ(lines.size(), 2u + 200u);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    auto parsed = core::parse_json(lines[i]);
    ASSERT_TRUE(parsed) << lines[i];
    EXPECT_EQ((*parsed)["phase"], "storage_ready");
  }
}

TEST(StartupTrace, ExistingFileOfTheSameNameIsRefused) {
  TempFolder folder;
  core::ManualClock clock(1'700'000'000'000);
  write_bytes(folder.root() / trace_name(1'700'000'000'000, 9), "someone else's");
  sd::StartupTraceRecorder trace(clock, 9);
  auto begun = trace.begin(folder.root(), {"velquist"}, build, "1:init");
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error(), "create startup trace: File exists (os error 17)");
  EXPECT_EQ(read_bytes(folder.root() / trace_name(1'700'000'000'000, 9)), "someone else's");
  EXPECT_FALSE(trace.startup_window_active());
}

TEST(StartupTrace, UncreatableDirectoryIsTheError) {
  TempFolder folder;
  write_bytes(folder.root() / "logs", "a file in the way");
  core::ManualClock clock;
  sd::StartupTraceRecorder trace(clock, 9);
  auto begun = trace.begin(folder.root() / "logs" / "startup", {"velquist"}, build, "1:init");
  ASSERT_FALSE(begun);
  EXPECT_TRUE(begun.error().starts_with("create startup trace directory: ")) << begun.error();
  EXPECT_EQ(trace.record(sd::StartupPhase::paths_ready).error(),
            "process startup trace is unavailable");
}

TEST(StartupTrace, ParentProcessDescription) {
  using Entry = platform::ProcessSnapshotEntry;
  using Snapshot = core::Result<std::vector<Entry>, core::OsError>;
  const std::vector<Entry> entries = {
      {1, 0, "init"}, {50, 1, "explorer.exe"}, {60, 50, "velquist.exe"}, {70, 999, "velquist.exe"}};
  struct Case {
    Snapshot snapshot;
    std::uint32_t pid;
    std::string expected;
  };
  const Case cases[] = {
      {entries, 60, "50:explorer.exe"},
      {entries, 70, "999:unknown"},
      {entries, 80, "current_not_found"},
      {core::fail(core::OsError{5, "Access is denied."}), 60, "snapshot_failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(sd::describe_parent_process(c.snapshot, c.pid), c.expected);
}

TEST(StartupLifecycleSpan, LineTextAndGrowingIds) {
  core::ManualClock clock(1'700'000'000'000);
  sd::StartupLifecycleSpan first("setup:initialize", clock);
  sd::StartupLifecycleSpan second("tray:click", clock);
  EXPECT_EQ(second.span_id(), first.span_id() + 1);
  clock.advance(std::chrono::milliseconds(42));
  EXPECT_EQ(
      sd::startup_lifecycle_text(first, "webviews-created", 4321),
      fmt::format(
          "[startup-native] pid=4321 spanId={} operation=setup:initialize stage=webviews-created "
          "observedEpochMs=1700000000042 elapsedMs=42",
          first.span_id()));
}

}  // namespace
