// The launch's deep-link record: counts and summaries, never the secrets.
#include "src/desktop_app_identity/deep_link_start_record.h"

#include <gtest/gtest.h>

namespace velquist_lib {
namespace {

TEST(DeepLinkStartRecord, SummarisesEachMatchingLinkWithoutItsValues) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> scheme;
    std::string text;
  };
  const Case cases[] = {
      {"no deep link",
       {"velquist.exe", "--autostart"},
       "velquist",
       "[deep-link] process-start from_autostart=true args=2 deep_link_urls=0 matched=none"},
      {"no scheme matches nothing",
       {"velquist.exe", "velquist://auth/callback?code=1"},
       std::nullopt,
       "[deep-link] process-start from_autostart=true args=2 deep_link_urls=0 matched=none"},
      {"known error word and a hashed state",
       {"velquist.exe", "velquist://auth/callback?state=abc&error=access_denied",
        "https://example.com/"},
       "velquist",
       "[deep-link] process-start from_autostart=true args=3 deep_link_urls=1 "
       "matched=#0:host=auth path=/callback state=3:1a47e90b code_present=false "
       "error=access_denied"},
      {"custom error and a code, two links",
       {"velquist://auth/a?code=secret&error=boom", "velquist:x"},
       "velquist",
       "[deep-link] process-start from_autostart=true args=2 deep_link_urls=2 "
       "matched=#0:host=auth path=/a state=- code_present=true error=custom:4:c79493aa | "
       "#1:host=- path=x state=- code_present=false error=-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deep_link_start_text("process-start", c.args, true, c.scheme), c.text) << c.name;
  }
}

}  // namespace
}  // namespace velquist_lib
