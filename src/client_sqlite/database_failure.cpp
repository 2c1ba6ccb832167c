#include "src/client_sqlite/database_failure.h"

#include <array>
#include <cstdint>
#include <vector>

#include "src/client_sqlite/sql_space.h"

namespace velquist_lib::client_sqlite {
namespace {

enum class HashFields { none, hash, checksum_mismatch, source_hash_mismatch };

struct KnownCode {
  std::string_view code;
  HashFields hashes;
};

constexpr std::array<KnownCode, 15> known_codes{{
    {"desktop_database_schema_postcondition_failed", HashFields::hash},
    {"desktop_migration_apply_failed", HashFields::hash},
    {"desktop_migration_checksum_mismatch", HashFields::checksum_mismatch},
    {"desktop_migration_duplicate_version", HashFields::none},
    {"desktop_migration_failed_ledger_row", HashFields::none},
    {"desktop_migration_future_version", HashFields::none},
    {"desktop_migration_identity_mismatch", HashFields::none},
    {"desktop_migration_ledger_gap", HashFields::none},
    {"desktop_migration_ledger_invalid", HashFields::none},
    {"desktop_migration_ledger_missing_nonempty", HashFields::hash},
    {"desktop_migration_source_hash_mismatch", HashFields::source_hash_mismatch},
    {"desktop_migration_source_invalid", HashFields::hash},
    {"desktop_migration_source_sequence_invalid", HashFields::hash},
    {"desktop_migration_transaction_control_forbidden", HashFields::hash},
    {"desktop_migration_v1_checksum_invalid", HashFields::none},
}};

std::vector<std::string_view> tokens_of(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_sql_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_sql_space(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

std::string_view code_token(std::string_view text) {
  if (text.starts_with("code=")) {
    const auto rest_tokens = tokens_of(text.substr(5));
    if (!rest_tokens.empty()) return rest_tokens.front();
  }
  const auto colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(0, colon);
}

// The value of the first token that begins with `key`.
std::optional<std::string_view> first_field(const std::vector<std::string_view>& tokens,
                                            std::string_view key) {
  for (const auto token : tokens) {
    if (token.starts_with(key)) return token.substr(key.size());
  }
  return std::nullopt;
}

std::optional<std::string> hash_value(std::optional<std::string_view> value) {
  if (!value || value->size() != 64) return std::nullopt;
  std::string lowered;
  lowered.reserve(64);
  for (const char c : *value) {
    if (c >= '0' && c <= '9') {
      lowered.push_back(c);
    } else if (c >= 'a' && c <= 'f') {
      lowered.push_back(c);
    } else if (c >= 'A' && c <= 'F') {
      lowered.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      return std::nullopt;
    }
  }
  return lowered;
}

core::Json optional_json(const std::optional<std::string>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

void to_json(core::Json& json, const ClientDatabaseFailure& failure) {
  json = core::Json::object();
  json["code"] = failure.code;
  json["failedTransition"] = optional_json(failure.failed_transition);
  json["lastSuccessful"] = optional_json(failure.last_successful);
  json["sourceHash"] = optional_json(failure.source_hash);
  json["actualHash"] = optional_json(failure.actual_hash);
  json["cause"] = failure.cause;
}

std::optional<std::string> canonical_decimal_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return std::to_string(value);
}

ClientDatabaseFailure classify_client_database_failure(std::string_view text) {
  ClientDatabaseFailure failure;
  const std::string_view code = code_token(text);
  const KnownCode* known = nullptr;
  for (const auto& candidate : known_codes) {
    if (candidate.code == code) known = &candidate;
  }
  if (known == nullptr) {
    failure.code = std::string(database_init_failed_code);
    return failure;
  }
  failure.code = std::string(known->code);
  const auto tokens = tokens_of(text);
  if (const auto version = first_field(tokens, "version=")) {
    failure.failed_transition = canonical_decimal_text(*version);
  }
  if (const auto last = first_field(tokens, "last_successful=")) {
    failure.last_successful =
        *last == "none" ? std::optional<std::string>("none") : canonical_decimal_text(*last);
  }
  switch (known->hashes) {
    case HashFields::none:
      break;
    case HashFields::hash:
      failure.source_hash = hash_value(first_field(tokens, "hash="));
      break;
    case HashFields::checksum_mismatch:
    case HashFields::source_hash_mismatch: {
      failure.source_hash = hash_value(first_field(tokens, "expected="));
      const auto actual = first_field(tokens, "actual=");
      failure.actual_hash = hash_value(actual);
      if (!failure.actual_hash && known->hashes == HashFields::checksum_mismatch && actual &&
          *actual == "invalid") {
        failure.actual_hash = "invalid";
      }
      break;
    }
  }
  return failure;
}

}  // namespace velquist_lib::client_sqlite
