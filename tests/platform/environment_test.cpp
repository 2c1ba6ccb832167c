#include "src/platform/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "src/core/uuid.h"

namespace {

namespace fs = std::filesystem;

// Sets variables for one test and puts the old values back.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("velquist-env-" + core::Uuid::random_v4().simple_text());
    fs::create_directories(folder_);
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      (void)platform::set_environment_variable(it->first, it->second);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, platform::environment_variable(name));
    ASSERT_TRUE(platform::set_environment_variable(name, value).has_value());
  }

  fs::path folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(EnvironmentTest, VariablesAreSetReadAndRemoved) {
  const std::string name = "VELQUIST_TEST_" + core::Uuid::random_v4().simple_text();
  EXPECT_EQ(platform::environment_variable(name), std::nullopt);
  set(name, "Vel Quist \xc3\xbc");
  EXPECT_EQ(platform::environment_variable(name), "Vel Quist \xc3\xbc");
  ASSERT_TRUE(platform::set_environment_variable(name, std::nullopt).has_value());
  EXPECT_EQ(platform::environment_variable(name), std::nullopt);

  auto refused = platform::set_environment_variable("BAD=NAME", "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Invalid argument (os error 22)");
}

TEST_F(EnvironmentTest, LocalAppDataComesFromTheVariableElseFromTheStandinRoot) {
  const fs::path configured = folder_ / "Users" / "me" / "AppData" / "Local";
  const fs::path root = folder_ / "standin-root";
  set("VELQUIST_STANDIN_ROOT", root.string());
  struct Case {
    std::optional<std::string> local_app_data;
    fs::path expected;
  };
  const Case cases[] = {
      {configured.string(), configured},
      {std::nullopt, root / "AppData" / "Local"},
      {std::string(), root / "AppData" / "Local"},  // an empty value counts as unset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local_app_data.value_or("<unset>"));
    set("LOCALAPPDATA", c.local_app_data);
    auto folder = platform::local_app_data_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error().text();
    EXPECT_EQ(*folder, c.expected);
  }
  EXPECT_TRUE(fs::is_directory(root / "AppData" / "Local")) << "the fallback folder is created";
  EXPECT_FALSE(fs::exists(configured)) << "the configured folder is taken as given";
}

// The stand-in's root is a user's profile: one it makes is the user's alone,
// parents and all made if missing; one that exists is taken as it is.
TEST_F(EnvironmentTest, TheStandinRootItMakesIsTheUsersAlone) {
  const fs::path made = folder_ / "profiles" / "standin-root";
  set("VELQUIST_STANDIN_ROOT", made.string());
  set("LOCALAPPDATA", std::nullopt);
  ASSERT_TRUE(platform::local_app_data_folder().has_value());
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);

  const fs::path existing = folder_ / "existing-root";
  fs::create_directories(existing);
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(existing, open);
  set("VELQUIST_STANDIN_ROOT", existing.string());
  ASSERT_TRUE(platform::local_app_data_folder().has_value());
  EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all, open);
}

// As Windows gives each user a temporary folder, the stand-in gives each of
// its roots one, whatever the machine's shared folder is, made for this user
// alone; a "Temp" that is a link or is another user's is not used.
TEST_F(EnvironmentTest, TemporaryFolderIsTheProfilesOwn) {
  set("TMPDIR", folder_.string());
  struct Case {
    const char* name;
    std::function<void(const fs::path& temp)> before;
    bool used;
    bool needs_root = false;  // to give a folder to another user
  };
  const Case cases[] = {
      {"made by the first use", [](const fs::path&) {}, true},
      {"made before by this user", [](const fs::path& temp) { fs::create_directories(temp); },
       true},
      {"a link to a folder",
       [this](const fs::path& temp) {
         fs::create_directories(folder_ / "elsewhere");
         fs::create_directory_symlink(folder_ / "elsewhere", temp);
       },
       false},
      {"another user's",
       [](const fs::path& temp) {
         fs::create_directories(temp);
         EXPECT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    const fs::path root = folder_ / ("root-" + core::Uuid::random_v4().simple_text());
    fs::create_directories(root);
    set("VELQUIST_STANDIN_ROOT", root.string());
    c.before(root / "Temp");
    auto folder = platform::temporary_folder();
    if (!c.used) {
      ASSERT_FALSE(folder.has_value());
      EXPECT_NE(folder.error().text().find((root / "Temp").string()), std::string::npos)
          << folder.error().text();
      continue;
    }
    ASSERT_TRUE(folder.has_value()) << folder.error().text();
    EXPECT_EQ(*folder, root / "Temp");
    EXPECT_NE(*folder, folder_);
  }
  const fs::path fresh = folder_ / "fresh-root";
  set("VELQUIST_STANDIN_ROOT", fresh.string());
  ASSERT_TRUE(platform::temporary_folder().has_value());
  EXPECT_EQ(fs::status(fresh / "Temp").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Process, IdAndExecutablePathAreThoseOfThisProcess) {
  // /proc/self names the reading process.
  EXPECT_EQ(std::to_string(platform::current_process_id()),
            fs::read_symlink("/proc/self").string());
  auto path = platform::current_executable_path();
  ASSERT_TRUE(path.has_value()) << path.error().text();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*path));
  EXPECT_EQ(path->filename(), "velquist_platform_tests");
}

std::string thread_name_after(std::string_view name) {
  std::string shown;
  std::thread worker([&] {
    platform::set_current_thread_name(name);
    std::ifstream comm("/proc/thread-self/comm");
    std::getline(comm, shown);
  });
  worker.join();
  return shown;
}

TEST(ThreadNaming, NameIsVisibleToTheSystemCutToWholeCharacters) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"vq-blocking", "vq-blocking"},
      {"velquist-task-runtime-7", "velquist-task-r"},  // Linux keeps 15 bytes
      // "a" and four 3-byte characters fill 13 bytes; the fifth would split.
      {"a\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe7\xbf\xbb",
       "a\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(thread_name_after(c.name), c.shown);
  }
}

}  // namespace
