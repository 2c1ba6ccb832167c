// A write to a child's input that can be given up: a child that never reads
// cannot hold the writer once the stop is asked, and a child that reads gets
// every byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "src/platform/child_process.h"
#include "src/platform/pipe_write.h"

namespace {

using namespace std::chrono_literals;

// A child that keeps its input open and never reads it, or one that reads
// all of it.
platform::ChildLaunch child_launch(bool reads) {
  platform::ChildLaunch launch;
  if (platform::uses_windows_paths()) {
    const char* root = std::getenv("SystemRoot");
    const char* path = std::getenv("PATH");
    launch.program = std::string(root ? root : "C:\\windows") + "\\system32\\cmd.exe";
    // find reads its input to the end; more waits for a key at each page.
    launch.args = {"/d", "/c", reads ? "find \"y\" > nul" : "ping -n 120 127.0.0.1 > nul"};
    if (root) launch.environment.emplace_back("SystemRoot", root);
    launch.environment.emplace_back("PATH", path ? path : "");
  } else {
    launch.program = "/bin/sh";
    launch.args = {"-c", reads ? "cat > /dev/null" : "sleep 120"};
    launch.environment.emplace_back("PATH", "/usr/bin:/bin");
  }
  launch.working_directory = std::filesystem::temp_directory_path().string();
  return launch;
}

TEST(PipeWriteContract, AStopEndsAWriteTheChildNeverTakes) {
  auto child = platform::launch_child_process(child_launch(false));
  ASSERT_TRUE(child) << child.error();
  // Far more than any pipe holds: the write cannot end by itself.
  const std::string block(4 << 20, 'x');
  std::stop_source stop;
  auto writing = std::async(std::launch::async, [&] {
    return platform::write_pipe_until_stopped(child->stdin_write, block, stop.get_token());
  });
  stop.request_stop();
  auto written = writing.get();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), platform::pipe_write_stopped_text);
  ASSERT_TRUE(child->process->kill_tree());
  EXPECT_TRUE(child->process->wait_exit(10s));
}

// Lines, as a reader of text takes them.
std::string lines_of(std::size_t bytes) {
  std::string line(1023, 'x');
  line += '\n';
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

TEST(PipeWriteContract, AChildThatReadsGetsEveryByte) {
  auto child = platform::launch_child_process(child_launch(true));
  ASSERT_TRUE(child) << child.error();
  const std::string block = lines_of(4 << 20);
  EXPECT_TRUE(platform::write_pipe_until_stopped(child->stdin_write, block, std::stop_token()));
  child->stdin_write.close();
  auto code = child->process->wait_exit(30s);
  ASSERT_TRUE(code);
  EXPECT_TRUE(*code);
}

}  // namespace
