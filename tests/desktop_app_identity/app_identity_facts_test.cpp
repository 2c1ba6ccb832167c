#include "src/desktop_app_identity/app_identity_facts.h"

#include <gtest/gtest.h>

namespace {

using namespace velquist_lib::desktop_app_identity;

TEST(AppIdentityFacts, EmbeddedTableHoldsEveryChannel) {
  struct Case {
    std::string_view channel;
    std::string_view identifier;
    std::string_view scheme;
    std::string_view display_name;
    std::string_view directory;
  };
  const Case cases[] = {
      {"development", "com.velquist.dev", "velquist-dev", "Vel Quist (Dev)", "Velquist (Dev)"},
      {"local", "com.velquist.local", "velquist-local", "Vel Quist (Local)", "Velquist (Local)"},
      {"mac_app_store", "com.velquist.macappstore", "velquist-macappstore", "Vel Quist",
       "Velquist (Mac App Store)"},
      {"msstore", "com.velquist.msstore", "velquist-msstore", "Vel Quist",
       "Velquist (Microsoft Store)"},
      {"production", "com.velquist", "velquist", "Vel Quist", "Velquist"},
  };
  const auto& applications = load_desktop_app_identity_facts().applications;
  EXPECT_EQ(applications.size(), std::size(cases));
  for (const auto& c : cases) {
    const auto match = identity_for_app_identifier(c.identifier);
    ASSERT_TRUE(match) << c.identifier;
    EXPECT_EQ(match->channel_key, c.channel);
    EXPECT_EQ(match->fact->callback_scheme, c.scheme);
    EXPECT_EQ(match->fact->installed_display_name, c.display_name);
    EXPECT_EQ(match->fact->product_directory_name, c.directory);
    EXPECT_EQ(&applications.at(std::string(c.channel)), match->fact);
  }
  EXPECT_FALSE(identity_for_app_identifier("com.velquist.Dev"));
  EXPECT_FALSE(identity_for_app_identifier(""));
}

TEST(AppIdentityFacts, ReaderIgnoresUnknownFieldsAndNeedsTheFourTexts) {
  const auto read = core::decode_json_text<DesktopAppIdentityFacts>(
      R"({"applications":{"x":{"appIdentifier":"a","callbackScheme":"b","distributionChannel":"direct",)"
      R"("installedDisplayName":"c","productDirectoryName":"d","future":1}}})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->applications.at("x").product_directory_name, "d");
  const auto missing = core::decode_json_text<DesktopAppIdentityFacts>(
      R"({"applications":{"x":{"appIdentifier":"a","callbackScheme":"b","installedDisplayName":"c"}}})");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("missing field `productDirectoryName`"))
      << missing.error().text();
}

}  // namespace
