#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"

// The failure record the renderer receives when the client database cannot
// be loaded, read out of the opening's failure text.
namespace velquist_lib::client_sqlite {

inline constexpr std::string_view database_init_failed_code = "desktop_database_init_failed";
inline constexpr std::string_view local_database_unavailable_cause = "local_database_unavailable";

struct ClientDatabaseFailure {
  std::string code;
  std::optional<std::string> failed_transition;
  std::optional<std::string> last_successful;
  std::optional<std::string> source_hash;
  std::optional<std::string> actual_hash;
  std::string cause{local_database_unavailable_cause};
};

// Every member present, absent ones as null, in the order code,
// failedTransition, lastSuccessful, sourceHash, actualHash, cause.
void to_json(core::Json& json, const ClientDatabaseFailure& failure);

// Never fails: a text without one of the fifteen recognised codes gives
// "desktop_database_init_failed" with every optional member absent.
ClientDatabaseFailure classify_client_database_failure(std::string_view text);

// An optional "+" and decimal digits that fit 64 bits, written without sign
// or leading zeros; nothing otherwise.
std::optional<std::string> canonical_decimal_text(std::string_view text);

}  // namespace velquist_lib::client_sqlite
