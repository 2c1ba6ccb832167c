// What the current user's registry does for the calls autostart and the
// single-instance machinery make: keys made on the way, case-insensitive
// names that keep their case, typed values byte for byte, missing keys and
// values, access rights, deletion, and a writer that changes a value between
// two reads.
#include <gtest/gtest.h>

#include <string>

#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/registry.h"
#include "tests/platform/contract/contract_backend.h"
#include "tests/support/test_files.h"
#if VELQUIST_CONTRACT_MODEL
#include "src/platform/standin/registry_hooks.h"
#endif

namespace {

using platform::Hkey;
using platform::hkey_current_user;
using platform::RegistryValue;
namespace key_access = platform::key_access;
namespace reg_type = platform::reg_type;

class RegistryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_root_ = platform::environment_variable("VELQUIST_STANDIN_ROOT");
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", root_.path().string());
    base_ = "Software\\VelquistContract\\" + core::new_uuid_v4_text();
  }
  void TearDown() override {
#if VELQUIST_CONTRACT_MODEL
    platform::standin::set_registry_read_hook(nullptr);
#endif
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", previous_root_.value_or(""));
  }
  std::string base_;

 private:
  test_support::TempFolder root_{"velquist-registry-"};
  std::optional<std::string> previous_root_;
};

TEST_F(RegistryContract, CreateMakesTheKeysOnTheWayAndOpensAnExistingOne) {
  const std::string path = base_ + "\\CurrentVersion\\Run";
  auto missing = platform::reg_open_key_ex(hkey_current_user, path, key_access::read);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, platform::error_code::file_not_found);
  auto created = platform::reg_create_key_ex(hkey_current_user, path, key_access::all_access);
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->created_new);
  auto again = platform::reg_create_key_ex(hkey_current_user, path, key_access::all_access);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created_new);
  struct Case {
    std::string spelling;
  };
  const Case cases[] = {{base_}, {base_ + "\\CurrentVersion"}, {base_ + "\\currentversion\\RUN"}};
  for (const Case& c : cases) {
    auto opened = platform::reg_open_key_ex(hkey_current_user, c.spelling, key_access::read);
    ASSERT_TRUE(opened) << c.spelling;
    ASSERT_TRUE(platform::reg_close_key(*opened));
  }
  ASSERT_TRUE(platform::reg_close_key(created->key));
  ASSERT_TRUE(platform::reg_close_key(again->key));
}

TEST_F(RegistryContract, ValuesKeepTheirTypeAndBytes) {
  auto key = platform::reg_create_key_ex(hkey_current_user, base_, key_access::all_access);
  ASSERT_TRUE(key);
  struct Case {
    std::string name;
    RegistryValue value;
  };
  const Case cases[] = {
      {"Vel Quist",
       platform::registry_string("\"C:\\Program Files\\Vel Quist\\velquist.exe\" --autostart")},
      {"Approved", RegistryValue{reg_type::binary, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
      {"Count", RegistryValue{reg_type::dword, {0x2A, 0, 0, 0}}},
      {"", platform::registry_string("default value")},
      {"Empty", RegistryValue{reg_type::binary, {}}},
  };
  for (const Case& c : cases)
    ASSERT_TRUE(platform::reg_set_value_ex(key->key, c.name, c.value)) << c.name;
  for (const Case& c : cases) {
    auto read = platform::reg_query_value_ex(key->key, c.name);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(*read, c.value) << c.name;
  }
  EXPECT_EQ(platform::registry_string_text(*platform::reg_query_value_ex(key->key, "vel quist")),
            "\"C:\\Program Files\\Vel Quist\\velquist.exe\" --autostart")
      << "value names are case-insensitive";
  EXPECT_EQ(platform::reg_type_name(reg_type::binary), "REG_BINARY");
  EXPECT_EQ(platform::reg_type_name(reg_type::sz), "REG_SZ");
  ASSERT_TRUE(platform::reg_close_key(key->key));
}

TEST_F(RegistryContract, MissingValuesAndRightsFailWithWindowsCodes) {
  auto key = platform::reg_create_key_ex(hkey_current_user, base_, key_access::all_access);
  ASSERT_TRUE(key);
  ASSERT_TRUE(platform::reg_set_value_ex(key->key, "Present", platform::registry_string("x")));
  auto read_only = platform::reg_open_key_ex(hkey_current_user, base_, key_access::read);
  ASSERT_TRUE(read_only);
  auto write_only = platform::reg_open_key_ex(hkey_current_user, base_, key_access::set_value);
  ASSERT_TRUE(write_only);
  struct Case {
    const char* what;
    std::uint32_t code;
    std::uint32_t expected;
  };
  auto code = [](const auto& answer) { return answer ? 0u : answer.error().code; };
  const Case cases[] = {
      {"query a missing value", code(platform::reg_query_value_ex(key->key, "Absent")),
       platform::error_code::file_not_found},
      {"delete a missing value", code(platform::reg_delete_value(key->key, "Absent")),
       platform::error_code::file_not_found},
      {"set through a read-only key", code(platform::reg_set_value_ex(*read_only, "Present", {})),
       platform::error_code::access_denied},
      {"delete through a read-only key", code(platform::reg_delete_value(*read_only, "Present")),
       platform::error_code::access_denied},
      {"query through a set-only key", code(platform::reg_query_value_ex(*write_only, "Present")),
       platform::error_code::access_denied},
      {"delete a key that has sub-keys",
       code(platform::reg_delete_key(hkey_current_user, "Software\\VelquistContract")),
       platform::error_code::access_denied},
      {"delete a missing key",
       code(platform::reg_delete_key(hkey_current_user, base_ + "\\Absent")),
       platform::error_code::file_not_found},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  ASSERT_TRUE(platform::reg_delete_value(key->key, "Present"));
  EXPECT_FALSE(platform::reg_query_value_ex(key->key, "Present"));
  for (Hkey open : {key->key, *read_only, *write_only}) ASSERT_TRUE(platform::reg_close_key(open));
}

TEST_F(RegistryContract, ADeletedKeyFailsThroughItsOpenHandles) {
  auto key = platform::reg_create_key_ex(hkey_current_user, base_, key_access::all_access);
  ASSERT_TRUE(key);
  ASSERT_TRUE(platform::reg_delete_key(hkey_current_user, base_));
  auto set = platform::reg_set_value_ex(key->key, "Late", platform::registry_string("x"));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().code, platform::error_code::key_deleted);
  EXPECT_FALSE(platform::reg_open_key_ex(hkey_current_user, base_, key_access::read));
  ASSERT_TRUE(platform::reg_close_key(key->key));
}

// Playing another program needs the stand-in's hook; on Windows this case does not run.
#if VELQUIST_CONTRACT_MODEL
TEST_F(RegistryContract, AConcurrentWriterChangesTheValueBetweenTwoReads) {
  auto key = platform::reg_create_key_ex(hkey_current_user, base_, key_access::all_access);
  ASSERT_TRUE(key);
  ASSERT_TRUE(platform::reg_set_value_ex(key->key, "Vel Quist", platform::registry_string("ours")));
  int reads = 0;
  const std::string path = base_;
  platform::standin::set_registry_read_hook(
      [&](const std::string& key_path, const std::string& value_name) {
        if (++reads != 1 || key_path != path || value_name != "Vel Quist") return;
        auto other = platform::reg_open_key_ex(hkey_current_user, path, key_access::set_value);
        ASSERT_TRUE(other);
        ASSERT_TRUE(
            platform::reg_set_value_ex(*other, "Vel Quist", platform::registry_string("theirs")));
        ASSERT_TRUE(platform::reg_close_key(*other));
      });
  EXPECT_EQ(platform::registry_string_text(*platform::reg_query_value_ex(key->key, "Vel Quist")),
            "ours");
  EXPECT_EQ(platform::registry_string_text(*platform::reg_query_value_ex(key->key, "Vel Quist")),
            "theirs");
  ASSERT_TRUE(platform::reg_close_key(key->key));
}
#else
TEST_F(RegistryContract, AConcurrentWriterChangesTheValueBetweenTwoReads) {
  GTEST_SKIP() << "model only: another program's write between two reads is played through the "
                  "stand-in's hook";
}
#endif

}  // namespace

namespace {

// The machine's registry is a root of its own: a value made under it is not
// under the user's (the layers a program runs with are read from both).
TEST_F(RegistryContract, TheMachinesRootHoldsItsOwnKeys) {
  auto machine =
      platform::reg_create_key_ex(platform::hkey_local_machine, base_, key_access::all_access);
  if (!machine && machine.error().code == platform::error_code::access_denied)
    GTEST_SKIP() << "this account may not write the machine's registry";
  ASSERT_TRUE(machine);
  ASSERT_TRUE(platform::reg_set_value_ex(machine->key, "C:\\x.exe",
                                         platform::registry_string("~ RUNASADMIN")));
  EXPECT_FALSE(platform::reg_open_key_ex(hkey_current_user, base_, key_access::read));
  auto read = platform::reg_open_key_ex(platform::hkey_local_machine, base_, key_access::read);
  ASSERT_TRUE(read);
  auto value = platform::reg_query_value_ex(*read, "c:\\X.EXE");
  ASSERT_TRUE(value);
  EXPECT_EQ(platform::registry_string_text(*value), "~ RUNASADMIN");
  (void)platform::reg_close_key(*read);
  (void)platform::reg_close_key(machine->key);
  EXPECT_TRUE(platform::reg_delete_key(platform::hkey_local_machine, base_));
}

}  // namespace
