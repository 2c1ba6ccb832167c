#pragma once

#include <span>

#include "src/client_sqlite/shipped_migration.h"
#include "src/client_sqlite/sql_pool.h"
#include "src/core/clock.h"
#include "src/core/result.h"

namespace velquist_lib::client_sqlite {

// Brings the client database to the last shipped migration, or refuses, with
// a text that begins with a "desktop_migration_..." code, a database whose
// ledger does not match what the program ships. Every shipped source is
// validated on every run before anything is written. Each pending migration
// runs with its ledger row in one BEGIN IMMEDIATE transaction on one pooled
// connection, checked by PRAGMA quick_check before it commits. Blocks.
core::Status run_client_sqlite_migrations(SqlPool& pool,
                                          std::span<const ShippedMigration> migrations,
                                          const core::Clock& clock = core::system_clock());

}  // namespace velquist_lib::client_sqlite
