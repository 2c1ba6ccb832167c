#include <array>

#include "src/client_sqlite/shipped_migration.h"

namespace velquist_lib::client_sqlite {

// The hashes are produced together with the texts; a text changed without
// its hash is refused by the runner at the first open.
std::span<const ShippedMigration> embedded_client_migrations() {
  static const std::array<ShippedMigration, 7> migrations{{
      {1, "desktop_storage_baseline_processing_results_runtime", migration_0001_sql,
       "98d5ddb79c7a7a241ace94f0f87a42ec59cd5857e42ce410ab111cd2d336325f"},
      {2, "unified_history_retention", migration_0002_sql,
       "f9b08bdce1dd8b9620047a7b2eeb36f1bde4fd6aa52c6d4ac59e2c9f5c528805"},
      {3, "ocr_recognition_mode_facts", migration_0003_sql,
       "0169be89aae1234f00ea084ef2359a78d6176c6a62491ae86179aa848f41885b"},
      {4, "translation_partial_results", migration_0004_sql,
       "2481c0b42a957a973e046a083b276c5e9100e9e89eeccea9fa7ca3d72b7c3272"},
      {5, "workflow_run_lifecycle", migration_0005_sql,
       "d00de0e673c4fd7c8255d46e652dee7c54314ab314cf7cab6abfb812f7de5459"},
      {6, "translation_history_card_list", migration_0006_sql,
       "f49830948a0721c5b0ffbbbee474354705108488aab7a64f323390b2b2a86795"},
      {7, "translation_history_card_capabilities", migration_0007_sql,
       "07f3c7ef581c4736cd7d0a16c77bd9d14672a29289c71a5d7906875bfd2fe1c2"},
  }};
  return migrations;
}

}  // namespace velquist_lib::client_sqlite
