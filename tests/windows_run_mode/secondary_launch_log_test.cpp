// A launch another instance forwarded is logged with the deep-link record
// the process start writes, under the source "single-instance".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/windows_run_mode/secondary_launch.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace velquist_lib::windows_run_mode {
namespace {

namespace rl = runtime_logging;

TEST(SecondaryLaunchLog, AForwardedLaunchWritesTheDeepLinkRecord) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {"a plain reopen",
       {"velquist.exe"},
       "[deep-link] single-instance from_autostart=false args=1 deep_link_urls=0 matched=none"},
      {"a sign-in callback among the arguments",
       {"velquist.exe", "velquist://auth/callback?code=secret"},
       "[deep-link] single-instance from_autostart=false args=2 deep_link_urls=1 "
       "matched=#0:host=auth path=/callback state=- code_present=true error=-"},
      {"another program's address is no deep link",
       {"velquist.exe", "https://example.com/callback", "--autostart"},
       "[deep-link] single-instance from_autostart=true args=3 deep_link_urls=0 matched=none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(rl::LogLevelFilter::trace);
      SecondaryLaunchServices services;
      services.app_identifier = "com.velquist";
      services.reveal_for_secondary_launch = [] { return core::Status{}; };
      services.route_owned_reveal = [] {};
      services.start_hidden_setting = [] { return false; };
      services.emit_to_main = [](std::string_view, const core::Json&) { return core::Status{}; };
      services.prepare_application_exit = [] {};
      services.main_awaiting_interactive = [] { return std::optional<bool>(false); };
      SecondaryLaunchJob job;
      job.args = c.args;
      handle_secondary_launch(std::move(job), services);
      std::vector<std::string> lines;
      for (const auto& record : logger.records()) {
        const std::size_t tag = record.message.find("[deep-link]");
        if (tag != std::string::npos) lines.push_back(record.message.substr(tag));
      }
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    });
  }
}

}  // namespace
}  // namespace velquist_lib::windows_run_mode
