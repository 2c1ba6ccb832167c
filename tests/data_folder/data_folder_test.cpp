#include "src/data_folder/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/files.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::commands::data_folder {
namespace {

using storage_profiles::StorageProfile;
using storage_profiles::StorageProfileKind;
using velquist_lib::testing::RouterTempFolder;

ResolveDataDir fixed_data_dir(std::filesystem::path folder) {
  return [folder] { return core::Result<std::filesystem::path>(folder); };
}

TEST(DataFolderCommands, DataDirIsCreatedAgainAfterItWasDeleted) {
  RouterTempFolder folder;
  const auto data_dir = folder.root() / "durable" / "data";
  const auto first = get_app_data_dir(fixed_data_dir(data_dir));
  ASSERT_TRUE(first) << first.error();
  std::filesystem::remove_all(folder.root() / "durable");
  const auto second = get_app_data_dir(fixed_data_dir(data_dir));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));
}

TEST(DataFolderCommands, DataDirFailuresKeepTheirTexts) {
  RouterTempFolder folder;
  std::ofstream(folder.root() / "blocker") << "a file where the folder should go";
  struct Case {
    const char* name;
    ResolveDataDir resolve;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"layout not ready",
       [] {
         return core::Result<std::filesystem::path>(
             core::fail(std::string("active durable root is not initialized")));
       },
       "active durable root is not initialized"},
      {"folder not creatable", fixed_data_dir(folder.root() / "blocker" / "data"),
       "create data dir: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = get_app_data_dir(c.resolve);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with(c.expected_prefix)) << answer.error();
    const auto opened = open_app_data_dir(c.resolve, FolderOpener{});
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with(c.expected_prefix)) << opened.error();
  }
}

// What the opener was asked, in order: "select:" or "open:"/"explore:" and the path.
struct RecordingOpener {
  bool show_selected_fails = false;
  bool open_fails = false;
  std::vector<std::string> calls;

  FolderOpener opener() {
    return FolderOpener{
        .show_selected = [this](const std::filesystem::path& path) -> core::Status {
          calls.push_back("select:" + path.filename().string());
          if (show_selected_fails) return core::fail(std::string("no shell view"));
          return {};
        },
        .open = [this](const std::filesystem::path& path, bool as_folder) -> core::Status {
          calls.push_back(std::string(as_folder ? "explore:" : "open:") + path.filename().string());
          if (open_fails) return core::fail(std::string("Access is denied. (os error 5)"));
          return {};
        },
    };
  }
};

TEST(DataFolderCommands, OpenShowsTheFolderAndFallsBackToExploringIt) {
  struct Case {
    const char* name;
    bool show_selected_fails;
    bool open_fails;
    std::vector<std::string> expected_calls;
    std::optional<std::string> expected_error;
  };
  const Case cases[] = {
      {"shown selected", false, false, {"select:data"}, std::nullopt},
      {"selection refused, explored", true, false, {"select:data", "explore:data"}, std::nullopt},
      {"nothing opens",
       true,
       true,
       {"select:data", "explore:data"},
       "Access is denied. (os error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterTempFolder folder;
    RecordingOpener recorder{c.show_selected_fails, c.open_fails, {}};
    const auto opened =
        open_app_data_dir(fixed_data_dir(folder.root() / "data"), recorder.opener());
    EXPECT_EQ(recorder.calls, c.expected_calls);
    if (c.expected_error) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), *c.expected_error);
    } else {
      EXPECT_TRUE(opened) << opened.error();
    }
  }
}

TEST(DataFolderCommands, StoreFilePathNamesOnlyRegisteredFiles) {
  struct Case {
    std::string file_name;
    bool accepted;
  };
  const Case cases[] = {
      {"settings.json", true},
      {"Settings.json", false},
      {"other.json", false},
      {"../settings.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    RouterTempFolder folder;
    const auto config = folder.root() / "config";
    const auto path = get_client_store_file_path(
        velquist_lib::client_kv_store::fixed_config_dir(config), c.file_name);
    if (c.accepted) {
      ASSERT_TRUE(path) << path.error();
      EXPECT_EQ(*path, config / c.file_name);
      EXPECT_TRUE(std::filesystem::is_directory(config));
      EXPECT_FALSE(std::filesystem::exists(*path)) << "the file itself is never created";
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error(), "unregistered client KV store file: " + c.file_name);
    }
  }
}

TEST(DataFolderCommands, CompatibilityNoticeByProfile) {
  const StorageProfile primary{"/root", 3, StorageProfileKind::primary};
  const StorageProfile compatibility{"/root/.storage-profiles/compatibility/generation-3", 3,
                                     StorageProfileKind::compatibility};
  struct Case {
    const char* name;
    const StorageProfile* profile;
    std::string expected;  // the reply's JSON text, or the error
    bool ok;
  };
  const Case cases[] = {
      {"not chosen", nullptr, "storage profile is not initialized", false},
      {"primary", &primary, "null", true},
      {"compatibility", &compatibility, R"({"kind":"compatibility","generation":3})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto notice = storage_profile_compatibility_notice(c.profile);
    ASSERT_EQ(notice.has_value(), c.ok);
    EXPECT_EQ(c.ok ? notice->dump() : notice.error(), c.expected);
  }
}

TEST(DataFolderCommands, MarkingTheNoticeLeavesOneReceiptFolder) {
  struct Case {
    const char* name;
    std::optional<StorageProfileKind> kind;  // none: the profile was never chosen
    std::uint64_t generation;
    bool file_in_the_way;
    bool profile_folder_missing;
    std::string expected_error;  // empty: success; a prefix otherwise
  };
  const Case cases[] = {
      {"not chosen", std::nullopt, 3, false, false, "storage profile is not initialized"},
      {"primary", StorageProfileKind::primary, 3, false, false,
       "cannot mark a compatibility notice for the primary profile"},
      {"other generation", StorageProfileKind::compatibility, 2, false, false,
       "compatibility notice generation 2 does not match active generation 3"},
      {"marked", StorageProfileKind::compatibility, 3, false, false, ""},
      {"a file has the name", StorageProfileKind::compatibility, 3, true, false,
       "compatibility notice receipt is not a directory: "},
      {"profile folder gone", StorageProfileKind::compatibility, 3, false, true,
       "create compatibility notice receipt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterTempFolder folder;
    const auto profile_dir = folder.root() / "generation-3";
    if (!c.profile_folder_missing) std::filesystem::create_directories(profile_dir);
    const auto receipt = profile_dir / notice_receipt_name;
    if (c.file_in_the_way) std::ofstream(receipt) << "x";
    const StorageProfile profile{profile_dir, 3, c.kind.value_or(StorageProfileKind::primary)};
    const auto marked =
        storage_profile_mark_notice_shown(c.kind ? &profile : nullptr, c.generation);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(marked) << marked.error();
      ASSERT_TRUE(storage_profile_mark_notice_shown(&profile, c.generation))
          << "a second mark also succeeds";
      EXPECT_TRUE(std::filesystem::is_directory(receipt));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile_dir), {}), 1);
      continue;
    }
    ASSERT_FALSE(marked);
    EXPECT_TRUE(marked.error().starts_with(c.expected_error)) << marked.error();
    EXPECT_EQ(std::filesystem::is_regular_file(receipt), c.file_in_the_way)
        << "an existing file stays";
    if (!c.file_in_the_way) {
      EXPECT_FALSE(std::filesystem::exists(receipt));
    }
  }
}

// Through the router: the argument checks come before any profile check.
TEST(DataFolderCommands, ArgumentsAreDecodedBeforeAnything) {
  core::ManualClock clock{1'700'000'000'000};
  RouterTempFolder folder;
  shell::test::Harness shell(velquist_lib::testing::router_builder(clock, folder.root() / "config"),
                             {{"main", "main"}});
  struct Case {
    const char* command;
    core::Json args;
  };
  const Case cases[] = {
      {"storage_profile_mark_notice_shown", {{"generation", -1}}},
      {"storage_profile_mark_notice_shown", {{"generation", 1.5}}},
      {"storage_profile_mark_notice_shown", {{"generation", "3"}}},
      {"storage_profile_mark_notice_shown", core::Json::object()},
      {"get_client_store_file_path", core::Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const auto answer = shell.call(c.command, c.args);
    EXPECT_FALSE(answer["ok"]);
    const std::string text =
        answer["value"].is_string() ? answer["value"].get<std::string>() : answer["value"].dump();
    EXPECT_NE(text.find("invalid args"), std::string::npos) << text;
  }
}

TEST(DataFolderCommands, SettingABrokenStoreAsideKeepsItsCopyAndStartsEmpty) {
  RouterTempFolder folder;
  const auto config = velquist_lib::client_kv_store::fixed_config_dir(folder.root() / "config");
  const auto settings = folder.root() / "config" / "settings.json";
  // 2026-12-29 04:05:06 UTC.
  constexpr std::int64_t now_ms = 1798517106000;
  struct Case {
    const char* name;
    const char* file_name;
    std::optional<std::string> content;  // none: no file
    std::string failure;                 // empty: set aside
  };
  const std::vector<Case> cases = {
      {"broken", "settings.json", "{\"app.language\": ", ""},
      {"a file that reads stays", "settings.json", "{}",
       "settings.json reads; it was not set aside"},
      {"nothing to set aside", "settings.json", std::nullopt,
       "settings.json is not there; nothing was set aside"},
      {"only the store files", "other.json", std::nullopt,
       "unregistered client KV store file: other.json"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder.root() / "config");
    std::filesystem::create_directories(folder.root() / "config");
    if (c.content) std::ofstream(settings) << *c.content;
    const auto aside = set_aside_client_store_file(config, c.file_name, now_ms);
    if (!c.failure.empty()) {
      ASSERT_FALSE(aside) << c.name;
      EXPECT_EQ(aside.error(), c.failure) << c.name;
      EXPECT_EQ(std::filesystem::exists(settings), c.content.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(aside) << c.name << ": " << aside.error();
    EXPECT_EQ(*aside, folder.root() / "config" / "settings.broken-20261229-040506.json") << c.name;
    EXPECT_FALSE(std::filesystem::exists(settings)) << c.name;
    std::ifstream copy(*aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), *c.content) << c.name;
    // The store then starts with nothing in it.
    const auto empty = velquist_lib::client_kv_store::read_store_file(settings);
    EXPECT_TRUE(empty) << c.name;
    // A second broken file in the same second does not replace the first copy.
    std::ofstream(settings) << "not json";
    const auto again = set_aside_client_store_file(config, c.file_name, now_ms);
    ASSERT_FALSE(again) << c.name;
    EXPECT_EQ(again.error(),
              "settings.broken-20261229-040506.json is already there; nothing was set aside");
  }
}

}  // namespace
}  // namespace velquist_lib::commands::data_folder
