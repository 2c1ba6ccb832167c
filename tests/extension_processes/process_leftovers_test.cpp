// A program killed with SIGKILL cannot end its extension processes itself:
// the children end with it, and the next start ends what they left behind,
// found by the mark the killed run gave each tree. A record ends nothing
// that does not carry its mark: not a process of the user's own whose id or
// group it names, nor one of another boot.
#include "src/extension_processes/process_leftovers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/child_process.h"
#include "tests/extension_processes/process_test_support.h"

namespace {

using namespace process_test;
namespace fs = std::filesystem;

// In a forked "program": starts an extension process whose shell leaves a
// grandchild in its group and one in a session of its own, and tells the
// parent the three ids; then waits to be killed.
[[noreturn]] void run_program(const fs::path& local_data, int report) {
  auto registry = make_registry(local_data);
  if (!register_renderer_session(*registry, {"session-1"})) _exit(3);
  const Owner owner;
  const auto id =
      spawn_ok(*registry,
               shell_spawn(owner, "inv-1", "sleep 60 & a=$!; setsid sleep 60 & echo $a $!; wait"));
  const std::string line = first_output_line(*registry, operation(owner, "inv-1", id));
  if (line.empty()) _exit(4);
  const auto processes = registry->registered_processes();
  if (processes.size() != 1) _exit(5);
  const std::string ids = std::to_string(processes.front()->child->system_id()) + " " + line;
  if (::write(report, ids.data(), ids.size()) != static_cast<ssize_t>(ids.size())) _exit(6);
  ::close(report);
  for (;;) ::pause();
}

TEST(ExtensionProcessLeftovers, AKilledProgramsProcessesAreGoneAfterTheNextStart) {
  test_support::TempFolder folder;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(fds[0]);
    run_program(folder.root(), fds[1]);
  }
  ::close(fds[1]);
  std::string ids;
  char buffer[64];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) ids.append(buffer, got);
  ::close(fds[0]);
  pid_t child = 0;
  pid_t grandchild = 0;
  pid_t own_session = 0;
  ASSERT_EQ(std::sscanf(ids.c_str(), "%d %d %d", &child, &grandchild, &own_session), 3) << ids;
  ASSERT_TRUE(system_process_alive(child));
  ASSERT_TRUE(system_process_alive(grandchild));
  ASSERT_TRUE(system_process_alive(own_session));

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(process_ends(child)) << "the extension process outlived the program";

  // The next start.
  velquist_lib::extension_processes::end_extension_processes_left_by_last_run(folder.root());
  EXPECT_TRUE(process_ends(grandchild)) << "what it left outlived the next start";
  EXPECT_TRUE(process_ends(own_session)) << "what left its session outlived the next start";
  EXPECT_TRUE(fs::is_empty(folder.root() / "extension-process-records"));
  for (pid_t pid : {grandchild, own_session}) {
    if (system_process_alive(pid)) ::kill(pid, SIGKILL);
  }
  if (system_process_alive(child)) ::kill(-child, SIGKILL);
}

// The system's start time of a process, as /proc has it.
std::uint64_t start_time_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int at = 0; at < 20 && fields >> field; ++at) {
  }
  return std::stoull(field);
}

// A process of the user's own, not started by the program: `sh -c script`
// with the given environment, in a group of its own when asked.
pid_t start_own(const std::string& script, const std::vector<std::string>& environment,
                bool own_group = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (own_group) ::setpgid(0, 0);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    ::execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
    _exit(127);
  }
  return pid;
}

// The pid a script wrote to the file, once it has.
pid_t pid_written_to(const fs::path& file) {
  for (int tries = 0; tries < 4000; ++tries) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

TEST(ExtensionProcessLeftovers, ARecordEndsOnlyWhatCarriesItsMarkInThisBoot) {
  const std::string boot = platform::current_boot_id().value_or("");
  ASSERT_EQ(boot.size(), 32u);
  const std::string mark = "0123456789abcdef0123456789abcdef";
  const std::string other_boot = std::string(32, boot.front() == '0' ? '1' : '0');
  const std::string marked = "VELQUIST_CHILD_TREE=" + mark;
  const std::vector<std::string> plain = {"PATH=/usr/bin:/bin"};
  const std::vector<std::string> with_mark = {"PATH=/usr/bin:/bin", marked};

  // The shell and the child it leaves, each with its start time.
  struct Watched {
    pid_t shell;
    std::uint64_t shell_start;
    pid_t child;
    std::uint64_t child_start;
  };
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::function<std::string(const Watched&)> record;
    bool leader_leaves;  // the shell goes first, its child stays in its group
    bool ends;
  };
  const auto id_and_start = [](pid_t pid, std::uint64_t start) {
    return std::to_string(pid) + "-" + std::to_string(start);
  };
  const std::vector<Case> cases = {
      {"an unrelated sleep named by id and start time", plain,
       [&](const Watched& w) { return id_and_start(w.child, w.child_start); }, false, false},
      {"a shell and its children named by id and start time", plain,
       [&](const Watched& w) { return id_and_start(w.shell, w.shell_start); }, false, false},
      {"the group of a gone leader", plain,
       [](const Watched& w) { return std::to_string(w.shell) + "-1"; }, true, false},
      {"a record whose mark the process does not carry", plain,
       [&](const Watched& w) {
         return id_and_start(w.shell, w.shell_start) + "-" + boot + "-" + mark;
       },
       false, false},
      {"a record of another boot", with_mark,
       [&](const Watched& w) {
         return id_and_start(w.shell, w.shell_start) + "-" + other_boot + "-" + mark;
       },
       false, false},
      {"a record of this boot whose mark the tree carries", with_mark,
       [&](const Watched& w) {
         return id_and_start(w.shell, w.shell_start) + "-" + boot + "-" + mark;
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    const fs::path written = folder.root() / "child.pid";
    const std::string script =
        "sleep 60 & echo $! > '" + written.string() + "'; " + (c.leader_leaves ? "exit 0" : "wait");
    Watched watched{};
    watched.shell = start_own(script, c.environment, c.leader_leaves);
    ASSERT_GT(watched.shell, 0);
    watched.shell_start = start_time_of(watched.shell);
    watched.child = pid_written_to(written);
    ASSERT_GT(watched.child, 0);
    watched.child_start = start_time_of(watched.child);
    const pid_t shell = watched.shell;
    const pid_t child = watched.child;
    if (c.leader_leaves) {
      int status = 0;
      EXPECT_EQ(::waitpid(shell, &status, 0), shell);
    }
    const std::string name = c.record(watched);
    const fs::path records = folder.root() / "extension-process-records";
    fs::create_directories(records);
    std::ofstream(records / name).flush();

    velquist_lib::extension_processes::end_extension_processes_left_by_last_run(folder.root());
    EXPECT_FALSE(fs::exists(records / name)) << "the record stays";
    if (c.ends) {
      EXPECT_TRUE(process_ends(child));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(system_process_alive(child)) << "a process the record does not own ended";
      if (!c.leader_leaves) {
        EXPECT_TRUE(system_process_alive(shell));
      }
    }
    ::kill(child, SIGKILL);
    if (!c.leader_leaves) {
      ::kill(shell, SIGKILL);
      int status = 0;
      ::waitpid(shell, &status, 0);
    }
  }
}

TEST(ExtensionProcessLeftovers, ARecordNameHoldsTheWholeIdentity) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string name;
    bool read;
  };
  const std::vector<Case> cases = {
      {"12-34-" + hex + "-" + hex, true},
      {"12-34", false},
      {"12-1", false},
      {"12-34-" + hex, false},
      {"12-34-" + hex + "-" + hex + "-5", false},
      {"12-34-" + hex.substr(1) + "-" + hex, false},
      {"12-34-" + hex + "-0123456789ABCDEF0123456789abcdef", false},
      {"-34-" + hex + "-" + hex, false},
      {"x12-34-" + hex + "-" + hex, false},
      {"99999999999-34-" + hex + "-" + hex, false},
  };
  for (const Case& c : cases) {
    const auto identity = velquist_lib::extension_processes::identity_of(c.name);
    EXPECT_EQ(identity.has_value(), c.read) << c.name;
    if (identity) {
      EXPECT_EQ(identity->pid, 12u);
      EXPECT_EQ(identity->start_time, 34u);
      EXPECT_EQ(identity->boot_id, hex);
      EXPECT_EQ(identity->tree_mark, hex);
    }
  }
}

}  // namespace
