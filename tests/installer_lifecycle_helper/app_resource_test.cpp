// The application resource as the Restart Manager sees it: real processes
// that hold the file, one that ends when asked and one that does not.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/installer_lifecycle_helper/companion_processes.h"
#include "tests/installer_lifecycle_helper/companion_sandbox.h"

namespace {

using companion_test::eventually;
using companion_test::HeldProcess;
using companion_test::Sandbox;

struct Resource {
  explicit Resource(const Sandbox& sandbox)
      : path((sandbox.root() / "install" / "velquist").string()) {
    std::filesystem::create_directories(sandbox.root() / "install");
    std::ofstream(path) << "program";
  }
  std::string path;
};

std::string state_of(const Sandbox& sandbox, const Resource& resource) {
  return sandbox.run({"app-resource-state"}, {{"VELQUIST_APP_RESOURCE", resource.path}})
      .standard_output;
}

TEST(CompanionAppResource, AFileNobodyHoldsIsNotInUse) {
  Sandbox sandbox;
  Resource resource(sandbox);
  EXPECT_EQ(state_of(sandbox, resource), "not_in_use\n");
  // Nothing to shut down is a shutdown done.
  EXPECT_EQ(sandbox.run({"app-resource-shutdown"}, {{"VELQUIST_APP_RESOURCE", resource.path}})
                .standard_output,
            "requested\n");
}

TEST(CompanionAppResource, AHolderIsInUseAndEndsWhenAsked) {
  Sandbox sandbox;
  Resource resource(sandbox);
  HeldProcess holder("exec 3<'" + resource.path + "'; exec sleep 60 3<&3");
  ASSERT_TRUE(eventually([&] { return state_of(sandbox, resource) == "in_use\n"; }));
  const auto shutdown =
      sandbox.run({"app-resource-shutdown"}, {{"VELQUIST_APP_RESOURCE", resource.path}});
  EXPECT_EQ(shutdown.exit_code, 0);
  EXPECT_EQ(shutdown.standard_output, "requested\n");
  EXPECT_TRUE(holder.ended_within(std::chrono::seconds(60)));
}

TEST(CompanionAppResource, AHolderThatRefusesToEndLeavesTheShutdownUnknown) {
  Sandbox sandbox;
  Resource resource(sandbox);
  HeldProcess holder("trap '' TERM; exec 3<'" + resource.path + "'; while :; do sleep 1; done");
  ASSERT_TRUE(eventually([&] { return state_of(sandbox, resource) == "in_use\n"; }));
  const auto shutdown =
      sandbox.run({"app-resource-shutdown"}, {{"VELQUIST_APP_RESOURCE", resource.path}});
  EXPECT_EQ(shutdown.exit_code, 0);
  EXPECT_EQ(shutdown.standard_output, "unknown\n");
  EXPECT_FALSE(holder.ended_within(std::chrono::milliseconds(200)));
}

}  // namespace
