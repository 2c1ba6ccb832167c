#include "src/commands/app_lifecycle.h"

#include <gtest/gtest.h>

namespace {

namespace lifecycle = velquist_lib::commands::app_lifecycle;

TEST(AppLifecycle, ReadinessCommandsAreTheMainWindowsOnly) {
  for (const char* label : {"translation", "capsule", "ocr", ""}) {
    auto storage = lifecycle::storage_ready(label, nullptr);
    ASSERT_FALSE(storage) << label;
    EXPECT_EQ(storage.error(), std::string("storage_ready is only available to the main window; caller=") + label);
    auto active = lifecycle::upgrade_acceptance_active(label, nullptr);
    ASSERT_FALSE(active) << label;
    EXPECT_EQ(active.error(),
              std::string("upgrade_acceptance_active is only available to the main window; caller=") + label);
  }
}

TEST(AppLifecycle, StorageReadyWithoutAStartupTracePassesTheTraceError) {
  // This test process began no start-up trace.
  auto storage = lifecycle::storage_ready("main", nullptr);
  ASSERT_FALSE(storage);
  EXPECT_EQ(storage.error(), "process startup trace is unavailable");
}

TEST(AppLifecycle, NoAcceptanceRunMeansInactive) {
  auto active = lifecycle::upgrade_acceptance_active("main", nullptr);
  ASSERT_TRUE(active);
  EXPECT_EQ(*active, false);
}

}  // namespace
