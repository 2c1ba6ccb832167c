// The consent decision for every shape the settings file can take, and the
// built companion reading a real file.

#include "installer_lifecycle_helper/analytics_consent.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/installer_lifecycle_helper/companion_sandbox.h"

namespace {

namespace ilh = installer_lifecycle_helper;
using companion_test::Sandbox;

// A store entry written as the store's mutation path writes it.
std::string envelope(const std::string& value, const std::string& id = "m 1/2", int revision = 3,
                     const std::string& keys = R"(["analytics.enabled"])", bool deleted = false) {
  std::string text = R"({"__velquistStoreEnvelope":1,"mutationId":")" + id + R"(","revision":)" +
                     std::to_string(revision) + R"(,"mutationKeys":)" + keys + R"(,"deleted":)" +
                     (deleted ? "true" : "false");
  if (!value.empty()) text += R"(,"value":)" + value;
  return text + "}";
}

std::string commit(const std::string& id = "m 1/2", int revision = 3,
                   const std::string& keys = R"(["analytics.enabled"])") {
  return R"({"__velquistStoreMutation":1,"mutationId":")" + id + R"(","revision":)" +
         std::to_string(revision) + R"(,"keys":)" + keys + "}";
}

TEST(CompanionConsent, DecisionForEveryStoredShape) {
  struct Case {
    std::string name;
    std::string file;
    std::string line;
  };
  const std::string key = R"("analytics.enabled":)";
  const std::vector<Case> cases = {
      {"plain true", "{" + key + "true}", "enabled persisted"},
      {"plain false", "{" + key + "false}", "disabled persisted"},
      {"no key", R"({"other":1})", "disabled missing_default"},
      {"empty object", "{}", "disabled missing_default"},
      {"empty file", "", "disabled malformed"},
      {"not JSON", "settings", "disabled malformed"},
      {"an array", "[]", "disabled malformed"},
      {"trailing data", "{" + key + "true} x", "disabled malformed"},
      {"byte-order mark", "\xEF\xBB\xBF{" + key + "true}", "disabled malformed"},
      {"the string true", "{" + key + R"("true"})", "disabled malformed"},
      {"a number", "{" + key + "1}", "disabled malformed"},
      {"null", "{" + key + "null}", "disabled malformed"},
      {"an array value", "{" + key + "[true]}", "disabled malformed"},
      {"a later duplicate wins", "{" + key + "true," + key + "false}", "disabled persisted"},
      {"envelope true with its last mutation",
       "{" + key + envelope("true") + R"(,"__revision":3,"__lastMutation":)" + commit() + "}",
       "enabled persisted"},
      {"envelope true with its commit marker, id form-urlencoded",
       "{" + key + envelope("true") + R"(,"__revision":4,"__mutationCommit:m+1%2F2":)" + commit() +
           "}",
       "enabled persisted"},
      {"envelope false",
       "{" + key + envelope("false") + R"(,"__revision":3,"__lastMutation":)" + commit() + "}",
       "disabled malformed"},
      {"envelope deleted",
       "{" + key + envelope("", "m 1/2", 3, R"(["analytics.enabled"])", true) +
           R"(,"__revision":3,"__lastMutation":)" + commit() + "}",
       "disabled missing_default"},
      {"envelope revision above the store's",
       "{" + key + envelope("true", "m 1/2", 5) + R"(,"__revision":4,"__lastMutation":)" +
           commit("m 1/2", 5) + "}",
       "disabled malformed"},
      {"commit record with the keys in another order",
       "{" + key + envelope("true", "m", 3, R"(["a","analytics.enabled"])") +
           R"(,"__revision":3,"__lastMutation":)" + commit("m", 3, R"(["analytics.enabled","a"])") +
           "}",
       "disabled malformed"},
      {"no commit record", "{" + key + envelope("true") + R"(,"__revision":3})",
       "disabled malformed"},
      {"commit record of another mutation",
       "{" + key + envelope("true") + R"(,"__revision":3,"__lastMutation":)" + commit("other") +
           "}",
       "disabled malformed"},
      {"marker 1.0 is no integer",
       R"({"analytics.enabled":{"__velquistStoreEnvelope":1.0,"mutationId":"m","revision":3,"mutationKeys":["analytics.enabled"],"deleted":false,"value":true},"__revision":3,"__lastMutation":)" +
           commit("m") + "}",
       "disabled malformed"},
      {"envelope that does not list the key",
       "{" + key + envelope("true", "m", 3, R"(["other"])") +
           R"(,"__revision":3,"__lastMutation":)" + commit("m", 3, R"(["other"])") + "}",
       "disabled malformed"},
      {"envelope without deleted",
       R"({"analytics.enabled":{"__velquistStoreEnvelope":1,"mutationId":"m","revision":3,"mutationKeys":["analytics.enabled"],"value":true},"__revision":3,"__lastMutation":)" +
           commit("m") + "}",
       "disabled malformed"},
      {"object without the envelope marker", "{" + key + R"({"value":true}})",
       "disabled malformed"},
  };
  for (const Case& c : cases) EXPECT_EQ(ilh::consent_from_settings_bytes(c.file), c.line) << c.name;
}

TEST(CompanionConsent, FormUrlencodesAsTheUrlStandard) {
  EXPECT_EQ(ilh::form_urlencode("a-b_c.d*e"), "a-b_c.d*e");
  EXPECT_EQ(ilh::form_urlencode("m 1/2"), "m+1%2F2");
  EXPECT_EQ(ilh::form_urlencode("~é"), "%7E%C3%A9");
}

TEST(CompanionConsent, TheBuiltCompanionReadsTheSettingsFile) {
  Sandbox sandbox;
  const auto file = sandbox.product() / "config" / "settings.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"analytics.enabled": false})";
  auto result = sandbox.run({"resolve-consent"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "disabled persisted\n");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(sandbox.run({"resolve-consent"}).standard_output, "disabled unreadable\n");
  }
}

}  // namespace
