#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "src/core/result.h"

// Where the three kinds of client database live. The directories come from
// the program's storage layout, which start-up resolves; this module only
// receives them. Each resolver may fail (the durable root not yet set), and
// its text is passed on unchanged.
namespace velquist_lib::client_sqlite {

using DirectoryResolver = std::function<core::Result<std::filesystem::path>()>;

struct ClientSqlitePaths {
  DirectoryResolver data_dir;     // durable root\data
  DirectoryResolver cache_dir;    // local data root\cache
  DirectoryResolver plugins_dir;  // durable root\plugins
};

// Resolvers that always answer the given directories.
ClientSqlitePaths fixed_client_sqlite_paths(std::filesystem::path data_dir,
                                            std::filesystem::path cache_dir,
                                            std::filesystem::path plugins_dir);

inline constexpr std::string_view client_database_file_name = "velquist.db";
inline constexpr std::string_view cache_database_file_name = "cache.db";
inline constexpr std::string_view cache_objects_dir_name = "objects";

// The process's storage layout (start-up's storage roots): data, cache and
// plugins directories, each failing while the roots are not set.
ClientSqlitePaths process_client_sqlite_paths();

// "{system message} (os error {code})" for a filesystem error.
std::string filesystem_error_text(const std::error_code& error);

}  // namespace velquist_lib::client_sqlite
