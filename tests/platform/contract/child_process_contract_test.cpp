// Child processes as the extension runtime relies on them, against the
// stand-in (POSIX children in their own process group) and the Windows
// backend (a job object per child): pipes as standard streams, the exit
// code, the end of output, and a tree that ends as one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/platform/child_process.h"

namespace {

using namespace std::chrono_literals;

struct Shell {
  std::string program;
  std::vector<std::string> prefix;
};

Shell system_shell() {
  if (platform::uses_windows_paths()) {
    const char* root = std::getenv("SystemRoot");
    return {std::string(root ? root : "C:\\windows") + "\\system32\\cmd.exe", {"/d", "/c"}};
  }
  return {"/bin/sh", {"-c"}};
}

platform::ChildLaunch shell_launch(const std::string& script) {
  const Shell shell = system_shell();
  platform::ChildLaunch launch;
  launch.program = shell.program;
  launch.args = shell.prefix;
  launch.args.push_back(script);
  launch.working_directory = std::filesystem::temp_directory_path().string();
  if (platform::uses_windows_paths()) {
    if (const char* root = std::getenv("SystemRoot"))
      launch.environment.emplace_back("SystemRoot", root);
  }
  launch.environment.emplace_back("PATH",
                                  platform::uses_windows_paths()
                                      ? std::string(std::getenv("PATH") ? std::getenv("PATH") : "")
                                      : "/usr/bin:/bin");
  return launch;
}

std::string read_to_end(platform::PipeEnd& pipe) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto got = platform::read_pipe(pipe, buffer, sizeof(buffer));
    if (!got || *got == 0) return text;
    text.append(buffer, *got);
  }
}

TEST(ChildProcessContract, StreamsOutputAndReportsTheExitCode) {
  auto child = platform::launch_child_process(shell_launch("echo hello& exit 3"));
  ASSERT_TRUE(child) << child.error();
  child->stdin_write.close();
  std::string out = read_to_end(child->stdout_read);
  EXPECT_EQ(out.substr(0, 5), "hello");
  auto code = child->process->wait_exit(10s);
  ASSERT_TRUE(code);
  ASSERT_TRUE(*code);
  EXPECT_EQ(**code, 3);
  auto again = child->process->exit_code_now();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, 3);
}

TEST(ChildProcessContract, KillingTheTreeEndsAChildThatWaitsOnAnother) {
  const std::string script =
      platform::uses_windows_paths() ? "ping -n 60 127.0.0.1 > nul" : "sleep 60 & wait";
  auto child = platform::launch_child_process(shell_launch(script));
  ASSERT_TRUE(child) << child.error();
  auto running = child->process->exit_code_now();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  ASSERT_TRUE(child->process->kill_tree());
  auto code = child->process->wait_exit(10s);
  ASSERT_TRUE(code);
  EXPECT_TRUE(*code);
  // Every writer of the output pipe went with the tree: the output ends.
  EXPECT_EQ(read_to_end(child->stdout_read), "");
}

TEST(ChildProcessContract, AWriteToAReaderThatLeftFailsWithoutEndingUs) {
  auto child = platform::launch_child_process(shell_launch("exit 0"));
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(child->process->wait_exit(10s));
  const std::string block(1 << 20, 'x');
  EXPECT_FALSE(platform::write_pipe(child->stdin_write, block));
}

}  // namespace
