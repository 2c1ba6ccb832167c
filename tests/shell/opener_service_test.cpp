// The opener's reveal: only absolute paths of existing items reach the file
// manager; without a desktop session the stand-in records the request.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "src/platform/shell_open.h"
#include "src/shell/services/opener_service.h"
#include "tests/shell/harness.h"
#include "tests/support/test_files.h"

namespace shell {
namespace {

TEST(OpenerService, RevealsExistingAbsolutePathsAndRefusesTheRest) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  test_support::TempFolder folder("velquist-opener-");
  ::setenv("VELQUIST_STANDIN_ROOT", (folder.root() / "standin").c_str(), 1);
  const auto log = folder.root() / "Velquist.log";
  std::ofstream(log) << "line\n";

  Builder builder;
  builder.admission(test::admit_all_except());
  builder.service(services::opener_service());
  test::Harness h(std::move(builder));
  struct Case {
    std::string path;
    std::string refusal;  // empty: revealed
  };
  const Case cases[] = {
      {log.string(), ""},
      {"Velquist.log", "reveal_item_in_dir needs an absolute path: Velquist.log"},
      {(folder.root() / "missing.log").string(), "reveal_item_in_dir: no such item: " + (folder.root() / "missing.log").string()},
  };
  for (const Case& c : cases) {
    const auto before = platform::standin_open_requests().size();
    const auto answer = h.call("plugin:opener|reveal_item_in_dir", {{"paths", {c.path}}});
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer["ok"]) << answer;
      const auto requests = platform::standin_open_requests();
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back(), (core::Json{{"op", "reveal"}, {"path", c.path}}));
    } else {
      EXPECT_FALSE(answer["ok"]) << c.path;
      EXPECT_EQ(answer["value"], c.refusal);
      EXPECT_EQ(platform::standin_open_requests().size(), before) << "a refused path opens nothing";
    }
  }
  EXPECT_EQ(test_support::lines_of(test_support::read_bytes(folder.root() / "standin" / "opener-requests.jsonl")).size(), 1u);
}

}  // namespace
}  // namespace shell
