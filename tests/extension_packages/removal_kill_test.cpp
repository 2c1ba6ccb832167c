// A real child process removes an installed extension and is killed with
// SIGKILL just before its k-th change to the file system (each unlink,
// rmdir and rename counted as the system sees it, under ptrace); the next
// start must find the extension whole or gone, never half removed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "src/extension_packages/install_transactions.h"
#include "src/extension_packages/installed_extensions.h"
#include "tests/extension_packages/package_test_support.h"

namespace {

using namespace package_test;
namespace ext = velquist_lib::commands::extension;

bool changes_files(long number) {
  switch (number) {
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rmdir:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
      return true;
    default:
      return false;
  }
}

// Removes the extension in a traced child, killed at the entry of its k-th
// file change (before it runs); none lets it finish. How many changes it
// entered, or nothing when tracing failed.
std::optional<int> remove_killed_at(const DataFolder& folder, std::optional<int> kill_at) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    ::raise(SIGSTOP);
    _exit(ext::extension_remove(folder.context(), "community", reverse_local_id) ? 0 : 4);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return std::nullopt;
  if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
    return std::nullopt;
  int changes = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0) return std::nullopt;
    if (::waitpid(child, &status, 0) != child) return std::nullopt;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? std::optional(changes) : std::nullopt;
    if (WIFSIGNALED(status)) return changes;
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) return std::nullopt;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !changes_files(static_cast<long>(info.entry.nr)))
      continue;
    if (++changes == kill_at) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return changes;
    }
  }
}

// 400 files in nested folders, as an extension with two instances' data.
std::map<fs::path, std::string> install_files(const DataFolder& folder) {
  std::map<fs::path, std::string> files;
  const fs::path dir = folder.plugins() / "community" / reverse_local_id;
  files[dir / "manifest.json"] = manifest_text("reverse", "1.0.0");
  files[dir / "index.js"] = "export const translate = (t) => t;\n";
  for (int i = 0; i < 398; ++i) {
    const std::string instance = i % 2 == 0 ? "main" : "second";
    files[dir / instance / "data" / ("d" + std::to_string(i / 50)) / ("f" + std::to_string(i))] =
        "file " + std::to_string(i);
  }
  for (const auto& [path, bytes] : files) test_support::write_bytes(path, bytes);
  return files;
}

TEST(RemovalKillTest, ARemovalKilledAtAnyPointLeavesTheExtensionWholeOrGone) {
  std::optional<int> total;
  {
    DataFolder folder;
    install_files(folder);
    total = remove_killed_at(folder, std::nullopt);
    ASSERT_TRUE(total) << "the removal could not be traced";
    ASSERT_GE(*total, 20);
  }
  for (int point = 0; point < 20; ++point) {
    const int kill_at = 1 + point * (*total - 1) / 19;
    SCOPED_TRACE("killed before file change " + std::to_string(kill_at) + " of " +
                 std::to_string(*total));
    DataFolder folder;
    const auto files = install_files(folder);
    ASSERT_TRUE(remove_killed_at(folder, kill_at));

    // The next start.
    auto recovered = ext::extension_cleanup_temp_dirs(folder.context());
    ASSERT_TRUE(recovered) << recovered.error().message;
    const fs::path dir = folder.plugins() / "community" / reverse_local_id;
    if (fs::exists(dir)) {
      std::size_t found = 0;
      for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) ++found;
      std::size_t intact = 0;
      for (const auto& [path, bytes] : files)
        if (fs::exists(path) && test_support::read_bytes(path) == bytes) ++intact;
      EXPECT_EQ(found, files.size()) << "half removed";
      EXPECT_EQ(intact, files.size()) << "half removed";
    } else {
      auto listed = ext::extension_list_dirs(folder.context());
      ASSERT_TRUE(listed);
      EXPECT_TRUE(listed->empty()) << listed->dump();
    }
    for (const auto& name : test_support::folder_names(folder.plugins()))
      EXPECT_FALSE(name.starts_with("_remove_")) << "left after the start: " << name;
  }
}

}  // namespace
