#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velquist_lib::client_sqlite {

// One migration compiled into the program. `source_hash` is the lower-case
// hexadecimal SHA-256 of the normalised `sql` (see
// compute_migration_source_hash); the runner checks it on every open.
struct ShippedMigration {
  std::int64_t version = 0;
  std::string_view description;
  std::string_view sql;
  std::string_view source_hash;
};

// The client database's migrations, in version order; the last is current.
std::span<const ShippedMigration> embedded_client_migrations();

// The SQL texts, one per file beside this header.
extern const std::string_view migration_0001_sql;
extern const std::string_view migration_0002_sql;
extern const std::string_view migration_0003_sql;
extern const std::string_view migration_0004_sql;
extern const std::string_view migration_0005_sql;
extern const std::string_view migration_0006_sql;
extern const std::string_view migration_0007_sql;

}  // namespace velquist_lib::client_sqlite
