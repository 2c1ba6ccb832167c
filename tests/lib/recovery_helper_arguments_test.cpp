#include "src/lib/recovery_helper_arguments.h"

#include <gtest/gtest.h>

#include "src/lib/managed_image_folder.h"
#include "tests/lib/startup_test_support.h"

namespace {

using velquist_lib::parse_recovery_helper_arguments;

using startup_test::sample_token;

std::string helper(std::string fields) {
  return "--vq-recover-hung-primary=" + fields;
}

TEST(RecoveryHelperArguments, FieldsInTheirOrder) {
  auto parsed = parse_recovery_helper_arguments(
      {"velquist", helper("+12:1339:routed:x:5123:" + sample_token + ":77:88")});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->target_process_id, 12u);
  EXPECT_EQ(parsed->target_creation_time, 1339u);
  EXPECT_EQ(parsed->target_mode, "routed");
  EXPECT_EQ(parsed->route_detail, "x");
  EXPECT_EQ(parsed->result_port, 5123);
  EXPECT_EQ(parsed->token, sample_token);
  EXPECT_EQ(parsed->requester_process_id, 77u);
  EXPECT_EQ(parsed->requester_creation_time, 88u);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"velquist", helper("1:2:routed:none:5:" + sample_token + ":7:8"), "more"},
       "recovery helper accepts no other arguments"},
      {{"velquist", helper("1"), helper("2")}, "recovery helper accepts no other arguments"},
      {{"velquist", helper("1:2:routed:none:5:" + sample_token + ":7")},
       "invalid recovery helper target"},
      {{"velquist", helper("1:2:routed:none:5:" + sample_token + ":7:8:9")},
       "invalid recovery helper target"},
      {{"velquist", helper("4294967296:2:routed:none:5:" + sample_token + ":7:8")},
       "invalid recovery helper process ID"},
      {{"velquist", helper("1:-2:routed:none:5:" + sample_token + ":7:8")},
       "invalid recovery helper creation time"},
      {{"velquist", helper("1:2:routed:none:65536:" + sample_token + ":7:8")},
       "invalid recovery helper result port"},
      {{"velquist", helper("1:2:routed:none:5:abc:7:8")}, "invalid recovery helper result token"},
      {{"velquist", helper("1:2:routed:none:5:" + sample_token + "::8")},
       "invalid recovery requester process ID"},
      {{"velquist", helper("1:2:routed:none:5:" + sample_token + ":7:x")},
       "invalid recovery requester creation time"},
  };
  for (const Case& c : cases) {
    auto failed = parse_recovery_helper_arguments(c.args);
    ASSERT_FALSE(failed) << c.args[1];
    EXPECT_EQ(failed.error(), c.error) << c.args[1];
  }
}

TEST(ManagedImageFolder, NameFromTheIdentifier) {
  EXPECT_EQ(velquist_lib::managed_image_folder_name("com.velquist"),
            "velquist-images-com_velquist");
  EXPECT_EQ(velquist_lib::managed_image_folder_name("com.velquist.webdriver.run-7 x/é"),
            "velquist-images-com_velquist_webdriver_run-7_x___");
}

}  // namespace
