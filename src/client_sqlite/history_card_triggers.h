#pragma once

#include "src/client_sqlite/sql_pool.h"
#include "src/core/result.h"

namespace velquist_lib::client_sqlite {

// Creates, where missing, the triggers that keep the stored history cards,
// their language counts, the history's capabilities, each card's services and
// the cards per service equal to what the card views answer, in the
// transaction of every write to the history's tables. Does nothing on a
// database without the card list (and leaves the services out on one without
// them). Runs after the migrations, on a trusted connection; blocks on disk I/O.
core::Status install_history_card_triggers(SqlPool& pool);

}  // namespace velquist_lib::client_sqlite
