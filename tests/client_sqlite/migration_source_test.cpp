#include "src/client_sqlite/migration_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/client_sqlite/shipped_migration.h"
#include "src/core/sha256.h"

namespace {

using namespace velquist_lib::client_sqlite;

TEST(MigrationSource, TransactionControlScanSeesOnlyLeadingWords) {
  struct Case {
    std::string_view sql;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"CREATE TABLE t (x);", std::nullopt},
      {"-- set up\nBEGIN;\nCREATE TABLE t (x);", "begin"},
      {"/* a */ /* b */ Commit", "commit"},
      {"CREATE TABLE t (x); end", "end"},
      {"SELECT 'begin; commit'; SELECT \"end\"; SELECT `rollback;x`", std::nullopt},
      {"SELECT 'it''s; begin'", std::nullopt},
      {"-- BEGIN;\nSELECT 1 /* ; PRAGMA x */", std::nullopt},
      {"SELECT 1;\n\t pragma foreign_keys = OFF", "pragma"},
      {"SELECT 1; ATTACH 'x' AS y", "attach"},
      {"SELECT 1; VACUUM", "vacuum"},
      {"SELECT 1; savepoint a; release a", "savepoint"},
      {"SELECT 1; beginning()", std::nullopt},
      {"SELECT 1; _begin", std::nullopt},
      {"SELECT 1; 'BEGIN'", std::nullopt},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;", "end"},
      {"DETACH x", "detach"},
      {"ROLLBACK", "rollback"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_transaction_control_statement(c.sql), c.found) << c.sql;
  }
}

TEST(MigrationSource, HashIgnoresLineEndStyleAndTrailingLineFeeds) {
  const std::string lf = "CREATE TABLE t (x);\nCREATE TABLE u (y);\n";
  EXPECT_EQ(compute_migration_source_hash(lf), core::sha256_hex(lf));
  EXPECT_EQ(compute_migration_source_hash("CREATE TABLE t (x);\r\nCREATE TABLE u (y);\r\n"),
            core::sha256_hex(lf));
  EXPECT_EQ(compute_migration_source_hash("CREATE TABLE t (x);\rCREATE TABLE u (y);\n\n\n"),
            core::sha256_hex(lf));
  EXPECT_EQ(compute_migration_source_hash("CREATE TABLE t (x);\nCREATE TABLE u (y);"),
            core::sha256_hex(lf));
  EXPECT_NE(compute_migration_source_hash("CREATE TABLE t (x);\n\nCREATE TABLE u (y);"),
            core::sha256_hex(lf));
}

TEST(MigrationSource, ShippedListIsValid) {
  const auto migrations = embedded_client_migrations();
  ASSERT_EQ(migrations.size(), 7u);
  const std::string_view descriptions[] = {"desktop_storage_baseline_processing_results_runtime",
                                           "unified_history_retention",
                                           "ocr_recognition_mode_facts",
                                           "translation_partial_results",
                                           "workflow_run_lifecycle",
                                           "translation_history_card_list",
                                           "translation_history_card_capabilities"};
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    EXPECT_EQ(migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(migrations[i].description, descriptions[i]);
    EXPECT_EQ(migrations[i].source_hash, compute_migration_source_hash(migrations[i].sql))
        << "the hash of migration " << i + 1 << " was not updated with its text";
    EXPECT_FALSE(find_transaction_control_statement(migrations[i].sql));
  }
}

}  // namespace
