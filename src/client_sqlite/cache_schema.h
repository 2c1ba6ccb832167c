#pragma once

#include "src/client_sqlite/sql_pool.h"
#include "src/core/result.h"

namespace velquist_lib::client_sqlite {

// Proves a newly opened cache database sound before anyone uses it:
// PRAGMA quick_check(1) is "ok"; user_version 1 (or 0 with no user table, in
// which case `cache_entries`, its two indexes and user_version 1 are created
// in one transaction); `cache_entries` has exactly the expected columns; both
// index names exist. Repairs nothing. Fails with the check's text or the
// layer's error text. Blocks.
core::Status verify_cache_database_schema(SqlPool& pool);

inline constexpr std::int64_t cache_schema_version = 1;

}  // namespace velquist_lib::client_sqlite
