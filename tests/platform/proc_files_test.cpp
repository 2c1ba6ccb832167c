#include "src/platform/standin/proc_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_as_a_stream_does(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Read whole, as a stream reads them: two of the kernel's files that do not
// change while the test runs, and a plain file of several of the reader's blocks.
TEST(ProcFiles, AFileIsReadWholeAsAStreamReadsIt) {
  const std::filesystem::path plain =
      std::filesystem::temp_directory_path() / ("proc-files-test-" + std::to_string(::getpid()));
  {
    std::ofstream out(plain, std::ios::binary);
    for (int i = 0; i < 3000; ++i) out << "line " << i << '\0' << '\n';
  }
  for (const std::string& path :
       {std::string("/proc/self/cmdline"), std::string("/proc/self/environ"), plain.string()}) {
    const auto text = platform::standin::read_proc_file(path);
    ASSERT_TRUE(text) << path;
    EXPECT_EQ(*text, read_as_a_stream_does(path)) << path;
    EXPECT_FALSE(text->empty()) << path;
  }
  std::filesystem::remove(plain);
}

TEST(ProcFiles, AFileThatIsNotThereHasNoText) {
  EXPECT_FALSE(platform::standin::read_proc_file("/proc/self/no-such-file"));
  EXPECT_FALSE(platform::standin::read_proc_file("/proc/4294967280/cmdline"));
}

}  // namespace
