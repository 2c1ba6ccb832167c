// Process tree observation: the role table on a made-up process table, and a
// real family of child processes read from /proc.
#include "src/application_window_runtime/process_tree_observation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "src/application_window_runtime/process_memory_tracker.h"
#include "tests/support/eventually.h"

extern char** environ;

namespace {

namespace awr = velquist_lib::application_window_runtime;
using awr::ProcessRole;
using Args = std::optional<std::vector<std::string>>;

TEST(ProcessRoles, ClassifiedFromImageNameAndTypeSwitch) {
  struct Case {
    const char* name;
    Args args;
    ProcessRole role;
  } cases[] = {
      {"msedgewebview2.exe", Args{{"msedgewebview2.exe", "--embedded-browser-webview=1"}},
       ProcessRole::webview2_browser},
      {"MSEdgeWebView2.EXE", Args{{"x", "--type=renderer"}}, ProcessRole::webview2_renderer},
      {"msedgewebview2.exe", Args{{"x", "--Type=renderer"}}, ProcessRole::webview2_browser},
      {"msedgewebview2.exe", Args{{"x", "--type=gpu-process"}}, ProcessRole::webview2_gpu},
      {"msedgewebview2.exe",
       Args{{"x", "--type=utility", "--utility-sub-type=NETWORK.mojom.NetworkService"}},
       ProcessRole::webview2_network_service},
      {"msedgewebview2.exe",
       Args{{"x", "--utility-sub-type=audio.mojom.AudioService", "--type=utility"}},
       ProcessRole::webview2_audio_service},
      {"msedgewebview2.exe", Args{{"x", "--type=utility"}}, ProcessRole::webview2_utility},
      {"msedgewebview2.exe", Args{{"x", "--type=utility", "--utility-sub-type="}},
       ProcessRole::webview2_utility},
      {"msedgewebview2.exe", Args{{"x", "--type=crashpad-handler"}},
       ProcessRole::webview2_crashpad},
      {"msedgewebview2.exe", Args{{"x", "--type=ppapi", "--type=renderer"}},
       ProcessRole::webview2_other},
      {"msedgewebview2.exe", Args{std::vector<std::string>{}}, ProcessRole::webview2_other},
      {"msedgewebview2.exe", std::nullopt, ProcessRole::webview2_other},
      {"msedgewebview2.exe.bak", Args{{"x", "--type=renderer"}}, ProcessRole::other_descendant},
      {"notes.exe", Args{{"notes.exe"}}, ProcessRole::other_descendant},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(awr::classify_process_role(c.name, c.args), c.role) << c.name;
  }
}

platform::ProcessTableRecord entry(std::uint32_t pid, std::optional<std::uint32_t> parent,
                                   std::string name, std::vector<std::string> args,
                                   std::uint64_t resident) {
  return {pid, parent, std::move(name), std::move(args), resident, resident * 4, 0};
}

awr::ProcessTreeSource table_source(
    std::vector<platform::ProcessTableRecord> table,
    std::map<std::uint32_t, platform::ProcessMemoryCounters> counters) {
  awr::ProcessTreeSource source;
  source.app_pid = 10;
  source.read_table = [table] {
    return core::Result<std::vector<platform::ProcessTableRecord>>(table);
  };
  source.query_memory =
      [counters](std::uint32_t pid) -> core::Result<platform::ProcessMemoryCounters> {
    auto found = counters.find(pid);
    if (found == counters.end()) return core::fail(std::string("access denied"));
    return found->second;
  };
  source.clock = &core::system_clock();
  return source;
}

TEST(ProcessTreeObservation, DescendantsOnlyWithTotalsAndUnknownPrivateBytes) {
  auto source = table_source({entry(1, std::nullopt, "init", {"init"}, 1),
                              entry(10, 1, "velquist.exe", {"velquist.exe"}, 100),
                              entry(30, 10, "msedgewebview2.exe", {"w"}, 50),
                              entry(20, 30, "msedgewebview2.exe", {"w", "--type=renderer"}, 40),
                              entry(40, 10, "helper.exe", {"helper.exe"}, 5),
                              entry(50, 1, "msedgewebview2.exe", {"w"}, 999),
                              // a parent cycle through a reused pid ends
                              entry(60, 70, "a.exe", {}, 1), entry(70, 60, "b.exe", {}, 1)},
                             {{10, {110, 60}}, {30, {55, 30}}, {20, {45, 25}}});
  auto observation = awr::observe_process_tree(source);
  ASSERT_TRUE(observation);
  std::vector<std::uint32_t> pids;
  for (const auto& record : observation->descendants) pids.push_back(record.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{20, 30, 40}))
      << "another program's webview is not observed";
  ASSERT_TRUE(observation->application);
  EXPECT_EQ(observation->application->working_set_bytes, 110u);
  EXPECT_EQ(observation->totals.process_count, 4u);
  EXPECT_EQ(observation->totals.working_set_bytes, 110u + 55 + 45 + 5);
  EXPECT_FALSE(observation->totals.private_bytes) << "the helper could not be queried";
  EXPECT_EQ(observation->descendants[2].working_set_bytes, 5u)
      << "the table's resident size stands in";
  EXPECT_EQ(observation->webview2_totals.process_count, 2u);
  EXPECT_EQ(observation->webview2_totals.private_bytes, 55u);
  EXPECT_EQ(core::Json(observation->totals).dump(),
            R"({"processCount":4,"workingSetBytes":215,"privateBytes":null,"virtualBytes":780})");
}

TEST(ProcessTreeObservation, AnUnreadableTableGivesAnEmptyObservation) {
  awr::ProcessTreeSource source;
  source.app_pid = 10;
  source.read_table = [] {
    return core::Result<std::vector<platform::ProcessTableRecord>>(core::fail(std::string("no")));
  };
  auto observation = awr::observe_process_tree(source);
  ASSERT_TRUE(observation);
  EXPECT_FALSE(observation->application);
  EXPECT_EQ(observation->totals.process_count, 0u);
  EXPECT_EQ(observation->webview2_totals.private_bytes, 0u);
}

// A family of real processes under a root of our own: copies of the shell
// named as the webview's, each blocked reading a fifo nobody writes.
class ProcessFamily {
 public:
  ProcessFamily() {
    folder_ =
        std::filesystem::temp_directory_path() /
        ("vq-process-tree-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr)));
    std::filesystem::create_directories(folder_);
    const auto webview = folder_ / "msedgewebview2.exe";
    std::filesystem::copy_file("/bin/sh", webview);
    std::filesystem::copy_file("/bin/sh", folder_ / "velquist");
    const std::string fifo = (folder_ / "hold").string();
    ::mkfifo(fifo.c_str(), 0600);
    const std::string hold = "read l < " + fifo;
    const std::string w = webview.string();
    std::ofstream(folder_ / "browser.sh") << w << " -c '" << hold << "' --type=renderer &\n"
                                          << hold << "\n";
    std::ofstream(folder_ / "root.sh")
        << w << " -c '" << hold << "' --type=renderer &\n"
        << w << " -c '" << hold << "' --type=gpu-process &\n"
        << w << " -c '" << hold
        << "' --type=utility --utility-sub-type=network.mojom.NetworkService &\n"
        << w << " -c '" << hold
        << "' --type=utility --utility-sub-type=audio.mojom.AudioService &\n"
        << w << " -c '" << hold << "' --type=crashpad-handler &\n"
        << w << " " << (folder_ / "browser.sh").string() << " &\n"
        << "/bin/sh -c '" << hold << "; :' &\n"
        << hold << "\n";
    const std::string root = (folder_ / "velquist").string();
    const std::string script = (folder_ / "root.sh").string();
    char* argv[] = {const_cast<char*>(root.c_str()), const_cast<char*>(script.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    EXPECT_EQ(::posix_spawn(&pid_, root.c_str(), nullptr, &attributes, argv, environ), 0);
    posix_spawnattr_destroy(&attributes);
  }
  ~ProcessFamily() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = 0;
};

TEST(ProcessTreeObservation, RealChildrenAreClassifiedAsTheirWebviewRoles) {
  ProcessFamily family;
  auto source = awr::system_process_tree_source();
  source.app_pid = family.pid();
  const std::multiset<ProcessRole> expected{
      ProcessRole::webview2_browser,         ProcessRole::webview2_renderer,
      ProcessRole::webview2_renderer,        ProcessRole::webview2_gpu,
      ProcessRole::webview2_network_service, ProcessRole::webview2_audio_service,
      ProcessRole::webview2_crashpad,        ProcessRole::other_descendant};
  std::optional<awr::ProcessTreeObservation> observation;
  std::multiset<ProcessRole> roles;
  // The family starts asynchronously, and a child forked but not yet started
  // still carries its parent's command line: look until all eight run their own.
  bool observation_failed = false;
  (void)test_support::eventually(
      [&] {
        auto observed = awr::observe_process_tree(source);
        if (!observed) {
          observation_failed = true;
          return true;
        }
        observation = *observed;
        roles.clear();
        for (const auto& record : observation->descendants) roles.insert(record.role);
        return roles == expected;
      },
      test_support::eventually_limit, std::chrono::milliseconds(50));
  ASSERT_FALSE(observation_failed);
  ASSERT_EQ(observation->descendants.size(), 8u);
  EXPECT_EQ(roles, expected) << "the browser's own renderer (a grandchild) is observed too";
  EXPECT_EQ(observation->webview2_processes.size(), 7u);
  ASSERT_TRUE(observation->application);
  EXPECT_EQ(observation->application->role, ProcessRole::application);
  EXPECT_GT(observation->totals.working_set_bytes, 0u);
  EXPECT_TRUE(observation->totals.private_bytes) << "our own children can be queried";
}

// --- memory tracker

awr::ProcessTreeSource growing_source(std::vector<std::uint64_t>& sizes, std::size_t& next,
                                      bool& fail) {
  awr::ProcessTreeSource source;
  source.app_pid = 10;
  source.read_table = [&sizes, &next,
                       &fail]() -> core::Result<std::vector<platform::ProcessTableRecord>> {
    if (fail) return core::fail(std::string("table unreadable"));
    const std::uint64_t size = sizes[next++ % sizes.size()];
    return std::vector<platform::ProcessTableRecord>{entry(10, 1, "velquist.exe", {"v"}, size)};
  };
  source.clock = &core::system_clock();
  return source;
}

TEST(ProcessMemoryTracker, BaselinePeakCurrentAndTheLastTwelve) {
  std::vector<std::uint64_t> sizes{100, 300, 300, 50, 10, 20, 30, 40, 60, 70, 80, 90, 95};
  std::size_t next = 0;
  bool fail = false;
  awr::ProcessMemoryTracker tracker;
  auto source = growing_source(sizes, next, fail);
  ASSERT_TRUE(awr::record_process_memory_sample(tracker, source, awr::MemorySampleReason::startup,
                                                std::nullopt));
  {
    auto state = tracker.state.lock();
    EXPECT_EQ(state->baseline->totals.working_set_bytes, 100u);
    EXPECT_EQ(state->peak->totals.working_set_bytes, 100u);
    EXPECT_EQ(state->recent_samples.size(), 1u);
  }
  for (int i = 1; i < 13; ++i) {
    ASSERT_TRUE(awr::record_process_memory_sample(
        tracker, source, awr::MemorySampleReason::periodic,
        i == 2 ? std::optional<std::string>("ocr") : std::nullopt));
  }
  auto state = tracker.state.lock();
  EXPECT_EQ(state->baseline->reason, awr::MemorySampleReason::startup);
  EXPECT_EQ(state->peak->totals.working_set_bytes, 300u);
  EXPECT_FALSE(state->peak->window_label) << "an equal total keeps the older peak";
  EXPECT_EQ(state->current->totals.working_set_bytes, 95u);
  EXPECT_EQ(state->recent_samples.size(), 12u);
  EXPECT_EQ(state->recent_samples.front().totals.working_set_bytes, 300u)
      << "the 13th pushed the first out";
  EXPECT_EQ(
      core::Json(*state->baseline)["byRole"].dump(),
      R"([{"role":"application","totals":{"processCount":1,"workingSetBytes":100,"privateBytes":null,"virtualBytes":400}}])");
}

TEST(ProcessMemoryTracker, ASampleWithoutTheApplicationRecordHasAnEmptyRoot) {
  std::vector<std::uint64_t> sizes{100};
  std::size_t next = 0;
  bool fail = false;
  awr::ProcessMemoryTracker tracker;
  auto source = growing_source(sizes, next, fail);
  source.read_table = [] {
    return core::Result<std::vector<platform::ProcessTableRecord>>(core::fail(std::string("x")));
  };
  ASSERT_TRUE(awr::record_process_memory_sample(tracker, source, awr::MemorySampleReason::startup,
                                                std::nullopt))
      << "an unreadable table still gives an observation";
  auto state = tracker.state.lock();
  EXPECT_EQ(state->current->root.process_count, 0u);
  EXPECT_TRUE(state->current->by_role.empty());
}

TEST(ProcessMemoryTracker, KeepsTheHeaviest32Processes) {
  for (std::size_t total : {32u, 33u}) {
    std::vector<platform::ProcessTableRecord> table{entry(10, 1, "velquist.exe", {"v"}, 1000)};
    for (std::uint32_t i = 0; i + 1 < total; ++i)
      table.push_back(entry(100 + i, 10, "helper.exe", {"h"}, 7));
    awr::ProcessMemoryTracker tracker;
    auto source = table_source(table, {});
    ASSERT_TRUE(awr::record_process_memory_sample(tracker, source,
                                                  awr::MemorySampleReason::periodic, std::nullopt));
    auto state = tracker.state.lock();
    EXPECT_EQ(state->current_processes.size(), 32u) << total;
    EXPECT_EQ(state->processes_truncated_count, total == 33 ? 1u : 0u) << total;
    EXPECT_EQ(state->current_processes.front().pid, 10u) << "the heaviest first";
    EXPECT_EQ(state->current_processes[1].pid, 100u) << "equal keys in ascending pid";
  }
}

}  // namespace
