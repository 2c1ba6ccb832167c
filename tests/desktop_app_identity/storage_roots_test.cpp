#include "src/desktop_app_identity/storage_roots.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/desktop_app_identity/product_directory_name.h"
#include "src/desktop_app_identity/storage_layout.h"
#include "src/runtime_logging/durable_root.h"
#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace dai = velquist_lib::desktop_app_identity;
namespace sp = velquist_lib::storage_profiles;
using startup_test::read_bytes;
using startup_test::TempFolder;
using startup_test::write_bytes;
using velquist_lib::runtime_logging::DurableRootCell;

// A process's storage roots over a LOCALAPPDATA of the test's choosing.
struct Roots {
  explicit Roots(std::optional<fs::path> local_app_data)
      : roots(durable, [local_app_data]() -> core::Result<fs::path> {
          if (local_app_data) return *local_app_data;
          return core::fail("LOCALAPPDATA is not set");
        }) {}
  DurableRootCell durable;
  dai::StorageRoots roots;
};

TEST(ProductDirectoryName, ForEachKindOfIdentifier) {
  struct Case {
    std::string identifier;
    std::string expected;  // the name, or the error
    bool ok;
  };
  const Case cases[] = {
      {"com.velquist", "Velquist", true},
      {"com.velquist.dev", "Velquist (Dev)", true},
      {"com.velquist.local", "Velquist (Local)", true},
      {"com.velquist.macappstore", "Velquist (Mac App Store)", true},
      {"com.velquist.msstore", "Velquist (Microsoft Store)", true},
      {"com.velquist.test", "Velquist (Test)", true},
      {"com.velquist.webdriver", "Velquist (WebDriver)", true},
      {"com.velquist.webdriver.run7", "Velquist (WebDriver)", true},
      {"com.velquist.webdriver.run0042", "Velquist (WebDriver)", true},
      {"com.velquist.webdriver.run",
       "unknown app identifier for product directory name: com.velquist.webdriver.run", false},
      {"com.velquist.webdriver.run7x",
       "unknown app identifier for product directory name: com.velquist.webdriver.run7x", false},
      {"com.Velquist", "unknown app identifier for product directory name: com.Velquist", false},
  };
  for (const Case& c : cases) {
    auto name = dai::product_directory_name_for_app_identifier(c.identifier);
    EXPECT_EQ(name.has_value(), c.ok) << c.identifier;
    EXPECT_EQ(name ? *name : name.error(), c.expected) << c.identifier;
  }
}

TEST(ProductDirectoryName, ValidationInItsOrder) {
  struct Case {
    std::string name;
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {"Velquist", ""},
      {"Velquist (Local)", ""},
      {"", "product directory name cannot be empty"},
      {"   ", "product directory name cannot be empty"},
      {" Velquist", "product directory name contains surrounding whitespace:  Velquist"},
      {"Velquist\t", "product directory name contains surrounding whitespace: Velquist\t"},
      {".", "product directory name cannot be a relative path segment: ."},
      {"..", "product directory name cannot be a relative path segment: .."},
      {"Vel\\quist", "product directory name must be a single path segment: Vel\\quist"},
      {"Vel/quist", "product directory name must be a single path segment: Vel/quist"},
  };
  for (const Case& c : cases) {
    auto valid = dai::validate_product_directory_name(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(valid) << c.name;
    } else {
      ASSERT_FALSE(valid) << c.name;
      EXPECT_EQ(valid.error(), c.error);
    }
  }
}

TEST(StorageRoots, ProductDirectoryNameIsSetOnce) {
  Roots r(fs::path("/home/u/AppData/Local"));
  EXPECT_EQ(r.roots.product_directory_name(), "Velquist");
  ASSERT_TRUE(r.roots.initialize_product_directory_name("com.velquist.local"));
  ASSERT_TRUE(r.roots.initialize_product_directory_name("com.velquist.local"));
  EXPECT_EQ(
      r.roots.initialize_product_directory_name("com.velquist").error(),
      "product directory name already initialized as Velquist (Local), cannot change to Velquist");
  EXPECT_EQ(r.roots.initialize_product_directory_name("org.other").error(),
            "unknown app identifier for product directory name: org.other");
  EXPECT_EQ(*r.roots.resolve_local_data_root(), fs::path("/home/u/AppData/Local/Velquist (Local)"));
}

TEST(StorageRoots, LocalDataRootSources) {
  {
    Roots r(std::nullopt);
    EXPECT_EQ(r.roots.resolve_local_data_root().error(), "LOCALAPPDATA is not set");
    EXPECT_EQ(r.roots.resolve_config_dir().error(), "LOCALAPPDATA is not set");
  }
  {
    // An empty LOCALAPPDATA is set: it gives a relative root, which the
    // profile resolution then refuses.
    Roots r(fs::path(""));
    auto root = r.roots.resolve_local_data_root();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, fs::path("Velquist"));
    EXPECT_EQ(dai::resolve_storage_profile(*root).error(),
              "storage profile product root must be absolute: Velquist");
  }
  {
    TempFolder folder;
    Roots r(fs::path("/ignored/AppData/Local"));
    ASSERT_TRUE(r.roots.initialize_upgrade_acceptance_roots(folder.root(),
                                                            sp::StorageProfile{folder.root()}));
    EXPECT_EQ(*r.roots.resolve_local_data_root(), folder.root())
        << "the override replaces LOCALAPPDATA";
    EXPECT_EQ(*r.durable.get(), folder.root());
    EXPECT_EQ(
        r.roots.initialize_upgrade_acceptance_roots("relative", sp::StorageProfile{folder.root()})
            .error(),
        "user data root override must be absolute: relative");
    EXPECT_EQ(
        r.roots.initialize_upgrade_acceptance_roots("/elsewhere", sp::StorageProfile{folder.root()})
            .error(),
        "user data root override already initialized as " + folder.root().string() +
            ", cannot change to /elsewhere");
  }
}

TEST(StorageRoots, LayoutNeedsTheDurableRoot) {
  TempFolder folder;
  Roots r(folder.root());
  EXPECT_EQ(r.roots.resolve_storage_layout().error(), "active durable root is not initialized");
  EXPECT_EQ(r.roots.resolve_config_dir().error(), "active durable root is not initialized");
  ASSERT_TRUE(r.roots.initialize_storage_roots("com.velquist"));
  const fs::path local = folder.root() / "Velquist";
  auto layout = r.roots.resolve_storage_layout();
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->local_data_root, local);
  EXPECT_EQ(layout->durable_root, local);
  EXPECT_EQ(layout->config, local / "config");
  EXPECT_EQ(*r.roots.resolve_config_dir(), layout->config);
  EXPECT_EQ(layout->data, local / "data");
  EXPECT_EQ(layout->logs, local / "logs");
  EXPECT_EQ(layout->cache, local / "cache");
  EXPECT_EQ(layout->webview, local / "webview");
  EXPECT_EQ(layout->runtime, local / "runtime");
  EXPECT_EQ(layout->plugins, local / "plugins");
  EXPECT_EQ(layout->ocr_history, local / "ocr-history");
  EXPECT_FALSE(fs::exists(local / "config")) << "computing the layout creates nothing";
  EXPECT_EQ(r.roots.storage_profile()->kind, sp::StorageProfileKind::primary);
}

TEST(StorageRoots, ProfileChoiceFromRealMarkerFiles) {
  struct Case {
    std::string label;
    std::vector<std::string> markers;  // generations present before the start
    bool compatibility;
    std::vector<std::string> markers_after;
  };
  const Case cases[] = {
      {"fresh root", {}, false, {"generation-3.json"}},
      {"older generation", {"2"}, false, {"generation-2.json", "generation-3.json"}},
      {"own generation", {"3"}, false, {"generation-3.json"}},
      {"newer generation", {"4"}, true, {"generation-4.json"}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path product = folder.root() / "Velquist";
    const fs::path markers = product / ".storage-profiles" / "primary-generations";
    for (const std::string& g : c.markers) {
      write_bytes(markers / ("generation-" + g + ".json"),
                  "{\"schemaVersion\":1,\"generation\":" + g + "}");
    }
    Roots r(folder.root());
    ASSERT_TRUE(r.roots.initialize_storage_roots("com.velquist")) << c.label;
    const sp::StorageProfile* profile = r.roots.storage_profile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->compatibility(), c.compatibility) << c.label;
    EXPECT_EQ(startup_test::folder_names(markers), c.markers_after) << c.label;
    auto layout = r.roots.resolve_storage_layout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(*r.roots.resolve_config_dir(), layout->config) << c.label;
    EXPECT_EQ(layout->logs, product / "logs") << "logs stay under the local data root";
    EXPECT_EQ(layout->cache, product / "cache");
    if (c.compatibility) {
      const fs::path compat = product / ".storage-profiles" / "compatibility" / "generation-3";
      EXPECT_EQ(layout->durable_root, compat) << c.label;
      EXPECT_EQ(layout->data, compat / "data");
      EXPECT_TRUE(fs::exists(compat / "storage-profile.json"));
    } else {
      EXPECT_EQ(layout->durable_root, product) << c.label;
      EXPECT_FALSE(fs::exists(product / ".storage-profiles" / "compatibility"));
    }
  }
}

#ifndef _WIN32
// Another user of the machine reads nothing below the product root, whether
// the start made it or an earlier version left it open.
TEST(StorageRoots, TheProductRootIsTheUsersAlone) {
  for (const bool existed : {false, true}) {
    TempFolder folder;
    const fs::path product = folder.root() / "Velquist";
    if (existed) {
      fs::create_directories(product / "data");
      fs::permissions(product, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }
    Roots r(folder.root());
    ASSERT_TRUE(r.roots.initialize_storage_roots("com.velquist"));
    EXPECT_EQ(fs::status(product).permissions() & fs::perms::all, fs::perms::owner_all)
        << (existed ? "left by an earlier version" : "made by this start");
  }
}
#endif

TEST(StorageRoots, AnInvalidMarkerEndsTheResolution) {
  TempFolder folder;
  write_bytes(folder.root() / "Velquist" / ".storage-profiles" / "primary-generations" /
                  "generation-3.json",
              "{\"schemaVersion\":1,\"generation\":2}");
  Roots r(folder.root());
  auto roots = r.roots.initialize_storage_roots("com.velquist");
  ASSERT_FALSE(roots);
  EXPECT_TRUE(roots.error().starts_with("primary generation marker is invalid: ")) << roots.error();
  EXPECT_FALSE(r.durable.get());
}

TEST(StorageRoots, ProfileIsStoredOnce) {
  Roots r(fs::path("/l"));
  ASSERT_TRUE(r.roots.store_storage_profile({"/a/root", 3, sp::StorageProfileKind::primary}));
  EXPECT_TRUE(r.roots.store_storage_profile({"/a/root/", 3, sp::StorageProfileKind::primary}));
  EXPECT_EQ(r.roots.store_storage_profile({"/b", 3, sp::StorageProfileKind::compatibility}).error(),
            "storage profile already initialized as generation 3 at /a/root, cannot change to "
            "generation 3 at /b");
}

TEST(StorageLayout, ClientDatabaseConnectionString) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/ann/Velquist/data/velquist.db", "sqlite:/home/ann/Velquist/data/velquist.db"},
      {"/home/ann lee/data/velquist.db", "sqlite:/home/ann%20lee/data/velquist.db"},
      {"/a#b?c/{x}`<y>\"/velquist.db", "sqlite:/a%23b%3Fc/%7Bx%7D%60%3Cy%3E%22/velquist.db"},
      {"/J\xc3\xbcrgen/velquist.db", "sqlite:/J%C3%BCrgen/velquist.db"},
      {"/a\\b:c%d/velquist.db", "sqlite:/a\\b:c%d/velquist.db"},
      {std::string("/tab\there\x7f/velquist.db"), "sqlite:/tab%09here%7F/velquist.db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dai::client_database_connection_string(
                  fs::path(std::u8string(c.path.begin(), c.path.end()))),
              c.expected);
  }
}

TEST(StorageLayout, EnsureStorageDirCreatesParentsAndNamesItsLabel) {
  TempFolder folder;
  auto made = dai::ensure_storage_dir(folder.root() / "a" / "b", "cache objects dir");
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(folder.root() / "a" / "b"));
  EXPECT_TRUE(dai::ensure_storage_dir(folder.root() / "a" / "b", "cache objects dir"));
  write_bytes(folder.root() / "file", "x");
  auto blocked = dai::ensure_storage_dir(folder.root() / "file" / "sub", "cache objects dir");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("create cache objects dir: ")) << blocked.error();
}

TEST(AppIdentity, LookupsByIdentifier) {
  EXPECT_TRUE(dai::is_production_app_identifier("com.velquist"));
  EXPECT_FALSE(dai::is_production_app_identifier("com.velquist.local"));
  EXPECT_EQ(dai::app_identity_channel_for_identifier("com.velquist.msstore"), "msstore");
  EXPECT_EQ(dai::installed_display_name_for_identifier("com.velquist.dev"), "Vel Quist (Dev)");
  EXPECT_EQ(dai::installed_display_name_for_identifier("com.velquist.test"), std::nullopt);
}

}  // namespace
