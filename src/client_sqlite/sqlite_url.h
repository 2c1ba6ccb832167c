#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

// The SQLite URL form of our SQL access layer: "sqlite:" or "sqlite://", then
// the percent-encoded file name, then an optional query. The only query
// parameter accepted is `mode` (ro, readonly, rw, rwc, memory); options that
// would change how or where SQLite opens the file (vfs, immutable, cache) are
// refused, since the text comes from web content.
namespace velquist_lib::client_sqlite {

// Name of the access layer as it appears in parse-failure texts.
inline constexpr std::string_view sql_access_layer_name = "velquist-sql";

enum class SqliteOpenMode { read_only, read_write, read_write_create, memory };

struct SqliteUrl {
  std::string filename;  // percent-decoded; ":memory:" for the memory form
  std::optional<SqliteOpenMode> mode;

  bool in_memory() const;
};

// Fails with the parser's own text (no prefix).
core::Result<SqliteUrl> parse_sqlite_url(std::string_view url);

// True when the URL's query (after the first "?") has a parameter that is
// exactly "mode=ro" or "mode=readonly".
bool is_read_only_sqlite_url(std::string_view url);

// "sqlite:" + the path with the bytes of the path percent-encode set as
// "%XX", as start-up builds the client database's connection string: the
// text under which a database the native side names is registered and which
// the renderer receives.
std::string sqlite_url_for_path(const std::filesystem::path& path);

// The database a URL names: in memory, or a file path.
struct SqliteUrlTarget {
  bool in_memory = false;
  std::filesystem::path path;  // empty when in memory
};

// Fails with "parse SQLite URL with velquist-sql: {parser error}".
core::Result<SqliteUrlTarget> sqlite_url_database_path(std::string_view url);

// The key under which a database is open, its load gate and its write fences
// are found: one per file, whatever text names it ("sqlite:/a", "sqlite:///a",
// "sqlite:/x/../a", "sqlite:/a?mode=rwc" are one key). The file name is
// percent-decoded and normalised by its text alone (links are not followed).
// A text that is not a file URL keys as itself.
std::string sqlite_database_key(std::string_view url);

// A path as text for messages, with invalid UTF-8 replaced.
std::string path_display_text(const std::filesystem::path& path);

// The path for UTF-8 text, on every platform.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace velquist_lib::client_sqlite
