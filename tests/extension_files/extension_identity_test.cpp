#include "src/extension_files/extension_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/extension_files/data_files_test_support.h"

namespace {

namespace ext = velquist_lib::commands::extension;
using extension_test::DataFolder;

TEST(ExtensionIdentityTest, LocalIdRule) {
  struct Case {
    std::string_view local_id;
    bool valid;
  } cases[] = {
      {"a", true},     {"7", true},       {"my-ext.v2", true},   {"ext-", true},
      {"ext.", true},  {"a-b.c-d", true}, {"", false},           {"My-ext", false},
      {"-ext", false}, {".ext", false},   {"_install_x", false}, {"a..b", false},
      {"a_b", false},  {"a/b", false},    {"a\\b", false},       {"caf\xC3\xA9", false},
      {"ext ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext::is_valid_extension_local_id(c.local_id), c.valid) << c.local_id;
  }
}

TEST(ExtensionIdentityTest, ValidationChecksOriginThenLocalIdThenSuffix) {
  struct Case {
    std::string_view origin;
    std::string_view local_id;
    std::optional<std::string_view> suffix;
    std::string expected;  // empty: valid
  } cases[] = {
      {"official", "my-ext", "a1", ""},
      {"community", "my-ext", std::nullopt, ""},
      {"official", "my-ext", std::string_view("abcdefghijklmnopqrstuvwxyzABCDEF"), ""},
      {"official", "my-ext", std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFG"),
       "invalid extension instance suffix: abcdefghijklmnopqrstuvwxyzABCDEFG"},
      {"official", "my-ext", std::string_view(""), "invalid extension instance suffix: "},
      {"official", "my-ext", std::string_view("a-b"), "invalid extension instance suffix: a-b"},
      {"Official", "My-ext", std::string_view("a-b"), "invalid extension origin: Official"},
      {"official ", "my-ext", "a1", "invalid extension origin: official "},
      {"official", "My-ext", std::string_view("a-b"), "invalid extension local_id: My-ext"},
      {"community", "a..b", "a1", "invalid extension local_id: a..b"},
  };
  for (const Case& c : cases) {
    const auto checked = ext::validate_extension_identity(c.origin, c.local_id, c.suffix);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.expected)
        << c.origin << " " << c.local_id;
  }
}

TEST(ExtensionIdentityTest, InstanceDataDirIsBuiltUnderARootCreatedOnDemand) {
  DataFolder folder;
  const auto context = folder.context();
  auto data_dir = ext::extension_instance_data_dir(context, "official", "my-ocr", "a1");
  ASSERT_TRUE(data_dir) << data_dir.error();
  EXPECT_EQ(*data_dir, folder.plugins() / "official" / "my-ocr" / "a1" / "data");
  EXPECT_TRUE(std::filesystem::is_directory(folder.plugins()));
  EXPECT_FALSE(std::filesystem::exists(folder.plugins() / "official"));

  // Deleted while running: the next call brings it back.
  std::filesystem::remove_all(folder.plugins());
  ASSERT_TRUE(ext::resolve_extensions_root(context));
  EXPECT_TRUE(std::filesystem::is_directory(folder.plugins()));

  const ext::ExtensionStorageContext unavailable{
      .resolve_plugins_dir = []() -> core::Result<std::filesystem::path> {
        return core::fail("active durable root is not initialized");
      },
      .resolve_refused_places = {},
  };
  auto refused = ext::extension_instance_data_dir(unavailable, "official", "my-ocr", "a1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "active durable root is not initialized");

  // A file where the root should be: the system's text alone.
  std::filesystem::remove_all(folder.plugins());
  extension_test::write_bytes(folder.plugins(), "x");
  auto blocked = ext::resolve_extensions_root(context);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "File exists (os error 17)");
}

}  // namespace
