// Whose account a process runs under, as the system reads it: the calling
// process's token, the same process opened by its id, and the step-by-step
// reader all name one SID.
#include <gtest/gtest.h>

#include <string>

#include "src/platform/kernel_objects.h"
#include "src/platform/process_token.h"
#include "src/platform/processes.h"
#include "src/platform/windowing.h"

namespace {

TEST(ProcessUserSidContract, EveryReaderNamesTheSameAccountForThisProcess) {
  auto own = platform::current_process_user_sid();
  ASSERT_TRUE(own) << platform::user_sid_failure_text(own.error());
  EXPECT_TRUE(own->starts_with("S-1-")) << *own;

  auto process = platform::open_process(platform::process_access::query_limited_information,
                                        platform::get_current_process_id());
  ASSERT_TRUE(process);
  auto by_id = platform::get_process_user_sid(*process);
  ASSERT_TRUE(by_id) << platform::user_sid_failure_text(by_id.error());
  EXPECT_EQ(*by_id, *own);

  auto stepwise = platform::read_current_user_sid();
  ASSERT_TRUE(stepwise) << platform::user_sid_failure_text(stepwise.error());
  EXPECT_EQ(*stepwise, *own);
}

}  // namespace
