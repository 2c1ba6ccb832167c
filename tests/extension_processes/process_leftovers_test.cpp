// A program killed with SIGKILL cannot end its extension processes itself:
// the children end with it, and the next start ends what they left behind,
// found by the identities the killed run recorded.
#include "src/extension_processes/process_leftovers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/extension_processes/process_test_support.h"

namespace {

using namespace process_test;

// In a forked "program": starts an extension process whose shell leaves a
// grandchild in its group, and tells the parent both ids; then waits to be
// killed.
[[noreturn]] void run_program(const std::filesystem::path& local_data, int report) {
  auto registry = make_registry(local_data);
  if (!register_renderer_session(*registry, {"session-1"})) _exit(3);
  const Owner owner;
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "sleep 60 & echo $!; wait"));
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
  ASSERT_EQ(std::sscanf(ids.c_str(), "%d %d", &child, &grandchild), 2) << ids;
  ASSERT_TRUE(system_process_alive(child));
  ASSERT_TRUE(system_process_alive(grandchild));

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(process_ends(child)) << "the extension process outlived the program";

  // The next start.
  velquist_lib::extension_processes::end_extension_processes_left_by_last_run(folder.root());
  EXPECT_TRUE(process_ends(grandchild)) << "what it left outlived the next start";
  if (system_process_alive(grandchild)) ::kill(grandchild, SIGKILL);
  if (system_process_alive(child)) ::kill(-child, SIGKILL);
}

}  // namespace
