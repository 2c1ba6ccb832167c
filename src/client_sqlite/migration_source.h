#pragma once

#include <optional>
#include <string>
#include <string_view>

// Checks the migration runner applies to a migration's own text.
namespace velquist_lib::client_sqlite {

// SHA-256 of the text with CR LF and lone CR turned into LF, trailing LFs
// removed and exactly one LF appended; 64 lower-case hexadecimal digits. So
// line-end style and trailing blank lines do not change the hash.
std::string compute_migration_source_hash(std::string_view sql);

// The first statement whose leading word is BEGIN, COMMIT, END, ROLLBACK,
// SAVEPOINT, RELEASE, PRAGMA, ATTACH, DETACH or VACUUM (any ASCII case),
// named in lower case. Words inside quotes (' " `) or comments (--, /* */),
// or not at a statement's start, do not count. Every ";" outside quotes and
// comments begins a statement.
std::optional<std::string> find_transaction_control_statement(std::string_view sql);

}  // namespace velquist_lib::client_sqlite
