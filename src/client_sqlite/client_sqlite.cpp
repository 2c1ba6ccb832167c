#include "src/client_sqlite/client_sqlite.h"

#include <fmt/format.h>

#include <exception>

#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/database_failure.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/sqlite_url.h"
#include "src/client_sqlite/statements.h"
#include "src/client_sqlite/storage_paths.h"
#include "src/client_sqlite/write_fences.h"
#include "src/desktop_app_identity/storage_layout.h"

namespace velquist_lib::commands::client_sqlite {

namespace db = velquist_lib::client_sqlite;

namespace {

constexpr std::string_view sqlite_dir_label = "SQLite dir";

core::Result<std::string> client_database_url(ClientSqliteState& state) {
  const std::filesystem::path data_dir = TRY(state.paths.data_dir());
  TRY(desktop_app_identity::ensure_storage_dir(data_dir, sqlite_dir_label));
  return db::sqlite_url_for_path(data_dir / db::client_database_file_name);
}

core::Json failure_record(std::string_view text) {
  core::Json record;
  to_json(record, db::classify_client_database_failure(text));
  return record;
}

}  // namespace

core::Result<core::Json, core::Json> client_sqlite_load_client_db(ClientSqliteState& state) {
  auto url = client_database_url(state);
  if (!url) return core::fail(failure_record(url.error()));
  // A fault inside the opening is reported like any failure; the next call
  // may try again.
  core::Status opened;
  try {
    opened = db::open_client_sqlite_database(state, *url, db::ClientSqliteDatabaseKind::client);
  } catch (const std::exception& fault) {
    opened = core::fail(fmt::format("client SQLite load task failed: {}", fault.what()));
  }
  if (!opened) return core::fail(failure_record(opened.error()));
  return core::Json(*url);
}

core::Result<core::Json> get_client_sqlite_db_url(ClientSqliteState& state) {
  return core::Json(TRY(client_database_url(state)));
}

core::Result<core::Json> client_sqlite_load(ClientSqliteState& state, std::string_view url) {
  TRY(db::open_client_sqlite_database(state, url, db::ClientSqliteDatabaseKind::extension));
  return core::Json(std::string(url));
}

core::Result<core::Json> client_sqlite_load_cache_db(ClientSqliteState& state) {
  const std::filesystem::path cache_dir = TRY(state.paths.cache_dir());
  const std::string url = db::sqlite_url_for_path(cache_dir / db::cache_database_file_name);
  TRY(db::open_client_sqlite_database(state, url, db::ClientSqliteDatabaseKind::cache));
  const std::filesystem::path objects_dir =
      TRY(state.paths.cache_dir()) / db::cache_objects_dir_name;
  core::Json reply = core::Json::object();
  reply["db"] = url;
  reply["objectsDir"] = db::path_display_text(objects_dir);
  return reply;
}

core::Result<core::Json> client_sqlite_select(ClientSqliteState& state, std::string_view url,
                                              std::string_view query, const core::Json& values) {
  return db::client_sqlite_select(state, url, query, values);
}

core::Result<std::string> client_sqlite_select_json_text(ClientSqliteState& state,
                                                         std::string_view url,
                                                         std::string_view query,
                                                         const core::Json& values) {
  return db::client_sqlite_select_json_text(state, url, query, values);
}

core::Result<core::Json> client_sqlite_execute(
    ClientSqliteState& state, std::string_view url, std::string_view query,
    const core::Json& values, const std::optional<ClientSqliteOperationContext>& context) {
  const auto result = TRY(db::client_sqlite_execute(state, url, query, values, context));
  return core::Json(result);
}

core::Result<core::Json> client_sqlite_execute_transaction(
    ClientSqliteState& state, std::string_view url,
    const std::vector<ClientSqliteStatement>& statements) {
  const auto results = TRY(db::client_sqlite_execute_transaction(state, url, statements));
  core::Json reply = core::Json::array();
  for (const auto& result : results) reply.push_back(core::Json(result));
  return reply;
}

core::Result<std::string> client_sqlite_execute_transaction_json_text(
    ClientSqliteState& state, std::string_view url,
    const std::vector<ClientSqliteStatement>& statements) {
  return db::execute_results_json_text(
      TRY(db::client_sqlite_execute_transaction(state, url, statements)));
}

core::Result<core::Json> client_sqlite_register_write_fence(ClientSqliteState& state,
                                                            std::string_view url,
                                                            const ClientSqliteWriteFence& fence) {
  TRY(db::client_sqlite_register_write_fence(state, url, fence));
  return core::Json(nullptr);
}

core::Result<core::Json> client_sqlite_clear_write_fence(ClientSqliteState& state,
                                                         std::string_view url,
                                                         const ClientSqliteWriteFence& fence) {
  return core::Json(TRY(db::client_sqlite_clear_write_fence(state, url, fence)));
}

core::Result<core::Json> client_sqlite_execute_fenced(
    ClientSqliteState& state, std::string_view url, std::string_view query,
    const core::Json& values, const ClientSqliteWriteFence& fence,
    const std::optional<std::vector<ClientSqliteStatement>>& following_statements) {
  static const std::vector<ClientSqliteStatement> none;
  const auto result = TRY(db::client_sqlite_execute_fenced(
      state, url, query, values, fence, following_statements ? *following_statements : none));
  return core::Json(result);
}

core::Result<core::Json> client_sqlite_close(ClientSqliteState& state,
                                             const std::optional<std::string>& url) {
  TRY(db::close_client_sqlite_databases(
      state, url ? std::optional<std::string_view>(*url) : std::nullopt));
  return core::Json(true);
}

}  // namespace velquist_lib::commands::client_sqlite
