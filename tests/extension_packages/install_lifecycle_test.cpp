#include <gtest/gtest.h>

#include <string>

#include "src/extension_packages/install_finalize.h"
#include "src/extension_packages/install_marker.h"
#include "src/extension_packages/install_transactions.h"
#include "src/extension_packages/installed_extensions.h"
#include "src/extension_packages/local_file_reads.h"
#include "src/extension_packages/package_intake.h"
#include "src/extension_packages/prepared_installs.h"
#include "tests/extension_packages/package_test_support.h"

namespace {

using namespace package_test;
namespace ext = velquist_lib::commands::extension;

class InstallLifecycleTest : public ::testing::Test {
 protected:
  std::string intake(const std::vector<ZipBuildEntry>& entries) {
    const auto path = write_package(folder_.root() / "packages", "p", entries);
    auto reply = ext::extension_install_from_file(folder_.context(), path.string());
    EXPECT_TRUE(reply) << reply.error();
    return reply ? (*reply)["tempId"].get<std::string>() : "";
  }

  // The transaction id, or "error: {code}: {message}".
  std::string finalize(const std::string& temp_id, bool is_update, bool confirmed = false,
                       const std::string& id = reverse_local_id) {
    auto reply = ext::extension_finalize_install(folder_.context(),
                                                 {.temp_id = temp_id,
                                                  .scope = "community",
                                                  .local_id = id,
                                                  .is_update = is_update,
                                                  .permission_expansion_confirmed = confirmed});
    if (!reply) return "error: " + reply.error().code + ": " + reply.error().message;
    return (*reply)["transactionId"].get<std::string>();
  }

  std::string settle(bool commit, const std::string& transaction_id) {
    const ext::TransactionArgs args{transaction_id, "community", reverse_local_id};
    auto reply = commit ? ext::extension_commit_install(folder_.context(), args)
                        : ext::extension_rollback_install(folder_.context(), args);
    if (!reply) return "error: " + reply.error().message;
    return core::write_json(*reply);
  }

  std::string installed_version() {
    auto text = ext::extension_read_external(folder_.context(), "community", reverse_local_id,
                                             "manifest.json");
    if (!text) return text.error();
    return core::parse_json(text->get<std::string>())->at("version").get<std::string>();
  }

  fs::path scope_dir() const { return folder_.plugins() / "community"; }

  DataFolder folder_;
};

TEST_F(InstallLifecycleTest, InstallUpdateRollbackCommitAndRemove) {
  const std::string first = finalize(intake(translator_entries("1.0.0")), false);
  ASSERT_EQ(first.size(), 32u) << first;
  EXPECT_EQ(settle(true, first), R"({"cleanupOutcome":"completed"})");
  EXPECT_EQ(installed_version(), "1.0.0");

  // Instance data of the installed extension rides along into the update.
  test_support::write_bytes(scope_dir() / reverse_local_id / "work" / "data" / "notes.txt", "mine");
  fs::create_directories(scope_dir() / reverse_local_id / "default");

  const std::string same = finalize(intake(translator_entries("1.0.0")), true);
  EXPECT_EQ(same,
            "error: EXTENSION_INSTALL_PREPARE_FAILED: Extension updates must be newer than "
            "the installed version (installed v1.0.0, package v1.0.0).");
  const std::string refused = finalize(intake(translator_entries("2.0.0")), false);
  EXPECT_EQ(refused,
            "error: EXTENSION_INSTALL_PREPARE_FAILED: Extension install target already exists");

  const std::string rolled = finalize(intake(translator_entries("2.0.0")), true);
  ASSERT_EQ(rolled.size(), 32u) << rolled;
  EXPECT_EQ(installed_version(), "2.0.0");
  EXPECT_EQ(
      test_support::read_bytes(scope_dir() / reverse_local_id / "work" / "data" / "notes.txt"),
      "mine");
  EXPECT_FALSE(fs::exists(scope_dir() / reverse_local_id / "default"));
  EXPECT_EQ(settle(false, rolled),
            R"({"outcome":"restored-previous","cleanupOutcome":"completed"})");
  EXPECT_EQ(installed_version(), "1.0.0");
  EXPECT_EQ(settle(false, rolled).substr(0, 50),
            "error: Failed to read install transaction marker: ");

  const std::string kept = finalize(intake(translator_entries("2.1.0")), true);
  EXPECT_EQ(settle(true, kept), R"({"cleanupOutcome":"completed"})");
  EXPECT_EQ(installed_version(), "2.1.0");
  EXPECT_EQ(extension_test::names_in(scope_dir()), (std::vector<std::string>{reverse_local_id}));

  auto listed = ext::extension_list_dirs(folder_.context());
  ASSERT_TRUE(listed);
  // A package folder named like an instance ("locales") is listed as one.
  const std::string package = R"({"origin":"community","localId":")" + reverse_local_id;
  EXPECT_EQ(core::write_json(*listed), "[" + package + R"(","suffix":"locales","dataSize":0},)" +
                                           package + R"(","suffix":"work","dataSize":4}])");
  EXPECT_TRUE(
      ext::extension_clear_data_dir(folder_.context(), {"community", reverse_local_id, "work"}));
  EXPECT_EQ(extension_test::names_in(scope_dir() / reverse_local_id / "work" / "data"),
            std::vector<std::string>{});
  EXPECT_TRUE(ext::extension_remove(folder_.context(), "community", reverse_local_id));
  EXPECT_FALSE(fs::exists(scope_dir() / reverse_local_id));
  EXPECT_TRUE(ext::extension_remove(folder_.context(), "community", reverse_local_id));
}

TEST_F(InstallLifecycleTest, ManifestIdentityAndRequestMustAgree) {
  const std::string first = finalize(intake(translator_entries("1.0.0")), false);
  ASSERT_EQ(settle(true, first), R"({"cleanupOutcome":"completed"})");
  struct Case {
    const char* label;
    std::vector<ZipBuildEntry> entries;
    bool is_update;
    bool confirmed;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"another id under this local id", translator_entries("3.0.0", "other"), true, false,
       "error: EXTENSION_INSTALL_PREPARE_FAILED: Install temp manifest local_id mismatch: "
       "expected " +
           reverse_local_id + ", got acme-tools.other"},
      {"new permissions unconfirmed",
       {ZipBuildEntry("manifest.json",
                      manifest_text("reverse", "3.0.0", {"translate", "network", "network"}))},
       true,
       false,
       "error: EXTENSION_INSTALL_PREPARE_FAILED: Extension update requests new permissions "
       "(network, network)"},
      {"an upper-case id",
       {ZipBuildEntry("manifest.json", manifest_text("Reverse", "3.0.0"))},
       true,
       false,
       "error: EXTENSION_INSTALL_PREPARE_FAILED: Invalid manifest local_id: acme-tools.Reverse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(finalize(intake(c.entries), c.is_update, c.confirmed), c.expected);
    EXPECT_EQ(installed_version(), "1.0.0");
  }
  // The installed manifest claims another extension: an update of it is refused.
  test_support::write_bytes(scope_dir() / reverse_local_id / "manifest.json",
                            manifest_text("stranger", "1.0.0"));
  EXPECT_EQ(
      finalize(intake(translator_entries("4.0.0")), true),
      "error: EXTENSION_INSTALL_PREPARE_FAILED: Installed manifest local_id mismatch: expected " +
          reverse_local_id + ", got acme-tools.stranger");
  EXPECT_EQ(finalize("_install_" + std::string(32, 'A'), false),
            "error: EXTENSION_INSTALL_TRANSACTION_INVALID: Invalid temp_id");
}

TEST_F(InstallLifecycleTest, ReviewChecksAndDiscard) {
  const std::string temp_id = intake(translator_entries("1.0.0"));
  auto locale = ext::extension_read_prepared_locale(folder_.context(), temp_id, "en");
  ASSERT_TRUE(locale) << locale.error();
  EXPECT_EQ(locale->get<std::string>(), R"({"name":"Reverse"})");
  EXPECT_EQ(ext::extension_read_prepared_locale(folder_.context(), temp_id, "en_US").error(),
            "Invalid extension locale code");

  // A file added after review breaks the seal.
  test_support::write_bytes(folder_.plugins() / temp_id / "extra.js", "x");
  EXPECT_EQ(finalize(temp_id, false),
            "error: EXTENSION_INSTALL_PREPARE_FAILED: Prepared extension changed after review; "
            "inspect the package again before installing");

  // A link named as a prepared install, leading to a scope folder, is not deleted through.
  fs::create_directories(scope_dir() / "keep");
  const std::string decoy = "_install_" + std::string(32, 'a');
  fs::create_directory_symlink(scope_dir(), folder_.plugins() / decoy);
  EXPECT_EQ(ext::extension_discard_temp_install(folder_.context(), decoy).error(),
            "Temp directory escaped extensions dir: " + decoy);
  EXPECT_TRUE(fs::exists(scope_dir() / "keep"));

  EXPECT_TRUE(ext::extension_discard_temp_install(folder_.context(), temp_id));
  EXPECT_FALSE(fs::exists(folder_.plugins() / temp_id));
  EXPECT_TRUE(ext::extension_discard_temp_install(folder_.context(), temp_id));
  EXPECT_EQ(ext::extension_read_prepared_locale(folder_.context(), temp_id, "en").error(),
            "Prepared extension review expired; inspect the package again before installing");
}

TEST_F(InstallLifecycleTest, RecoveryRefusesMarkersItCannotTrust) {
  fs::create_directories(scope_dir());
  const std::string id(32, 'c');
  struct Case {
    const char* label;
    std::string name;
    std::string content;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no id between prefix and ending", "_install_transaction_.json", "{}",
       "Invalid reserved install transaction marker: _install_transaction_.json"},
      {"a whole record of another scope", "_install_transaction_" + id + ".json",
       R"({"schemaVersion":1,"transactionId":")" + id +
           R"(","scope":"official","localId":"x","tempId":"_install_)" + id +
           R"(","hadPreviousInstall":false})",
       "Install transaction marker identity mismatch"},
      {"a duplicated key", "_install_transaction_" + id + ".json",
       R"({"schemaVersion":1,"schemaVersion":1})",
       "Invalid install transaction marker: duplicate field `schemaVersion` at line 1 column 34"},
      {"previous install gone", "_install_transaction_" + id + ".json",
       R"({"schemaVersion":1,"transactionId":")" + id +
           R"(","scope":"community","localId":"x","tempId":"_install_)" + id +
           R"(","hadPreviousInstall":true})",
       "Previous install is unavailable for transaction recovery"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::write_bytes(scope_dir() / c.name, c.content);
    auto reply = ext::extension_cleanup_temp_dirs(folder_.context());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, c.expected);
    EXPECT_EQ(
        core::write_json(ext::to_json(reply.error())),
        R"({"code":"EXTENSION_INSTALL_RECOVERY_FAILED","stage":"rollback","message":)" +
            core::write_json(c.expected) +
            R"(,"transactionId":null,"rollbackOutcome":"failed","cleanupOutcome":"pending"})");
    EXPECT_TRUE(fs::exists(scope_dir() / c.name));
    fs::remove(scope_dir() / c.name);
  }
  EXPECT_TRUE(ext::extension_cleanup_temp_dirs(folder_.context()));
}

}  // namespace
