#include "src/external_links/external_url.h"

#include <gtest/gtest.h>

#include <string>

#include "src/core/clock.h"
#include "src/platform/shell_open.h"
#include "src/platform/standin/desktop/default_browser_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace velquist_lib::external_links {
namespace {

TEST(ExternalUrl, LinksOfTheAllowedShapesPassAndEverythingElseIsRefusedWithItsText) {
  struct Case {
    const char* url;
    const char* accepted;  // the link handed on; null: refused
    const char* refusal;
  };
  const Case cases[] = {
      {"  https://example.com/a b  ", "https://example.com/a b", nullptr},
      {"\u00a0https://example.com\n", "https://example.com", nullptr},
      {"MAILTO:someone@example.com", "MAILTO:someone@example.com", nullptr},
      {"mailto:", "mailto:", nullptr},
      {"tel:+123", "tel:+123", nullptr},
      {"eudic://dict/word", "eudic://dict/word", nullptr},
      {"http://example.com", "http://example.com", nullptr},
      {"https:/example.com", nullptr, "Invalid external URL shape"},
      {"https:example.com", nullptr, "Invalid external URL shape"},
      {"https://example.com\\path", nullptr, "Invalid external URL shape"},
      {"eudic:word", nullptr, "Invalid external URL shape"},
      {"C:\\Windows\\system32", nullptr, "Invalid external URL"},
      {"c:/Windows", nullptr, "Invalid external URL"},
      {"c:x", nullptr, "Blocked external URL scheme: c"},
      {"1http://x", nullptr, "Invalid external URL"},
      {"ht tp://x", nullptr, "Invalid external URL"},
      {"no colon here", nullptr, "Invalid external URL"},
      {":nothing", nullptr, "Invalid external URL"},
      {"file:///etc/passwd", nullptr, "Blocked external URL scheme: file"},
      {"FILE:///etc/passwd", nullptr, "Blocked external URL scheme: file"},
      {"javascript:alert(1)", nullptr, "Blocked external URL scheme: javascript"},
      {"ms-settings:privacy", nullptr, "Blocked external URL scheme: ms-settings"},
  };
  for (const Case& c : cases) {
    const auto checked = checked_external_url(c.url);
    if (c.accepted != nullptr) {
      ASSERT_TRUE(checked) << c.url << ": " << checked.error();
      EXPECT_EQ(*checked, c.accepted) << c.url;
    } else {
      ASSERT_FALSE(checked) << c.url;
      EXPECT_EQ(checked.error(), c.refusal) << c.url;
    }
  }
}

// Web links open in the desktop's default browser, mail and telephone links
// with their handlers; a scheme with no handler, or a web link on a desktop
// without a default browser, fails with the system's text. A refused link
// never reaches the system.
TEST(ExternalUrl, LinksReachTheHandlerTheirSchemeHasOnTheDesktop) {
  const std::string edge = *platform::standin::model_edge_browser().executable;
  const std::string no_handler =
      "No application is associated with the specified file for this operation. (os error 1155)";
  struct Case {
    const char* url;
    bool has_browser;
    const char* opened;   // the link the system got; null: none
    const char* browser;  // the browser it went to; null: none
    std::string failure;  // empty: opened
  };
  const Case cases[] = {
      {" https://example.com/help ", true, "https://example.com/help", edge.c_str(), ""},
      {"http://example.com/", true, "http://example.com/", edge.c_str(), ""},
      {"MAILTO:help@example.com", true, "MAILTO:help@example.com", nullptr, ""},
      {"tel:+33123456789", false, "tel:+33123456789", nullptr, ""},
      {"https://example.com/help", false, "https://example.com/help", nullptr, no_handler},
      {"eudic://dict/word", true, "eudic://dict/word", nullptr, no_handler},
      {"javascript:alert(1)", true, nullptr, nullptr, "Blocked external URL scheme: javascript"},
      {"file:///etc/passwd", true, nullptr, nullptr, "Blocked external URL scheme: file"},
  };
  test_support::TempFolder folder;
  const test_support::ScopedVariable standin_root("VELQUIST_STANDIN_ROOT", folder.root().string());
  for (const Case& c : cases) {
    core::ManualClock clock;
    platform::standin::DesktopScope scope{clock};
    if (!c.has_browser) platform::standin::default_browser_model(scope.desktop()).set_record({});
    const std::size_t before = platform::standin_open_requests().size();
    const auto opened = open_external_url(c.url);
    if (c.failure.empty()) {
      EXPECT_TRUE(opened) << c.url << ": " << opened.error();
    } else {
      ASSERT_FALSE(opened) << c.url;
      EXPECT_EQ(opened.error(), c.failure) << c.url;
    }
    const auto requests = platform::standin_open_requests();
    if (!c.opened) {
      EXPECT_EQ(requests.size(), before) << c.url;
      continue;
    }
    ASSERT_EQ(requests.size(), before + 1) << c.url;
    core::Json expected{{"op", "open_url"}, {"url", c.opened}};
    if (c.browser) expected["browser"] = c.browser;
    EXPECT_EQ(requests.back(), expected) << c.url;
  }
}

}  // namespace
}  // namespace velquist_lib::external_links
