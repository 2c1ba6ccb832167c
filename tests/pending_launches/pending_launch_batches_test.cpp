#include "src/pending_launches/pending_launch_batches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pl = velquist_lib::pending_launches;
using pl::OpenedFilesSource;

std::string taken_json() {
  core::Json all = core::Json::array();
  for (const auto& batch : pl::take_pending_opened_files()) all.push_back(pl::to_json(batch));
  return core::write_json(all);
}

TEST(PendingLaunchBatches, TheRevealOwnerFollowsTheSourceInTheCompactForm) {
  (void)pl::take_pending_opened_files();
  struct Case {
    OpenedFilesSource source;
    const char* source_text;
    const char* reveal_owner;
  };
  const Case cases[] = {
      {OpenedFilesSource::startup, "startup", "startup_host"},
      {OpenedFilesSource::single_instance, "single_instance", "renderer"},
      {OpenedFilesSource::run_event_opened, "run_event_opened", "startup_host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source_text);
    const auto batch = pl::queue_opened_files({R"(C:\Pkg\A.velqext)"}, c.source);
    ASSERT_TRUE(batch);
    EXPECT_EQ(taken_json(), R"([{"batchId":)" + std::to_string(batch->batch_id) +
                                R"(,"files":["C:\\Pkg\\A.velqext"],"revealOwner":")" +
                                c.reveal_owner + R"(","source":")" + c.source_text + R"("}])");
  }
}

TEST(PendingLaunchBatches, APendingPathIsNotQueuedTwiceUntilItsBatchIsTaken) {
  (void)pl::take_pending_opened_files();
  const auto first =
      pl::queue_opened_files({R"(C:\a.velqext)", R"(C:\a.velqext)"}, OpenedFilesSource::startup);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->files, std::vector<std::string>{R"(C:\a.velqext)"});
  EXPECT_FALSE(pl::queue_opened_files({R"(C:\a.velqext)"}, OpenedFilesSource::single_instance));
  const auto second = pl::queue_opened_files({R"(C:\a.velqext)", R"(C:\b.velqext)"},
                                             OpenedFilesSource::single_instance);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files, std::vector<std::string>{R"(C:\b.velqext)"});
  EXPECT_EQ(second->batch_id, first->batch_id + 1);

  EXPECT_EQ(pl::take_pending_opened_files().size(), 2u);
  EXPECT_EQ(taken_json(), "[]");
  const auto again = pl::queue_opened_files({R"(C:\a.velqext)"}, OpenedFilesSource::startup);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->batch_id, second->batch_id + 1);
  (void)pl::take_pending_opened_files();
}

}  // namespace
