#include "src/client_sqlite/sqlite_url.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "src/core/ascii.h"
#include "src/core/percent_encoding.h"
#include "src/core/utf.h"
#include "src/desktop_app_identity/storage_layout.h"

namespace velquist_lib::client_sqlite {
namespace {

constexpr std::string_view memory_filename = ":memory:";

core::Result<SqliteOpenMode> parse_mode(std::string_view value) {
  if (value == "ro" || value == "readonly") return SqliteOpenMode::read_only;
  if (value == "rw") return SqliteOpenMode::read_write;
  if (value == "rwc") return SqliteOpenMode::read_write_create;
  if (value == "memory") return SqliteOpenMode::memory;
  return core::fail(fmt::format("unknown value `{}` for query parameter `mode`", value));
}

// UTF-16 paths (Windows) may hold unpaired surrogates, which become U+FFFD;
// byte paths keep their valid UTF-8.
template <class Char>
std::string native_path_text(const std::basic_string<Char>& native) {
  if constexpr (sizeof(Char) == 2) {
    return core::utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  } else {
    return core::utf8_lossy(std::string_view(native.data(), native.size()));
  }
}

}  // namespace

bool SqliteUrl::in_memory() const {
  return filename == memory_filename || mode == SqliteOpenMode::memory;
}

core::Result<SqliteUrl> parse_sqlite_url(std::string_view url) {
  if (!core::starts_with_ascii_lowercase(url, "sqlite:")) {
    return core::fail(fmt::format("unsupported URL scheme, expected `sqlite:`: {}", url));
  }
  std::string_view rest = url.substr(7);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  std::string_view query;
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  SqliteUrl parsed;
  parsed.filename = core::percent_decode(rest);
  if (parsed.filename.empty()) return core::fail("missing database file name");
  if (parsed.filename.find('\0') != std::string::npos) {
    return core::fail("database file name contains a NUL byte");
  }
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string key = core::percent_decode(pair.substr(0, eq));
    if (key != "mode" || eq == std::string_view::npos) {
      return core::fail(fmt::format("unknown query parameter `{}`", key));
    }
    parsed.mode = TRY(parse_mode(core::percent_decode(pair.substr(eq + 1))));
  }
  return parsed;
}

bool is_read_only_sqlite_url(std::string_view url) {
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return false;
  std::string_view query = url.substr(mark + 1);
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair == "mode=ro" || pair == "mode=readonly") return true;
    if (amp == std::string_view::npos) return false;
    query = query.substr(amp + 1);
  }
}

std::string sqlite_url_for_path(const std::filesystem::path& path) {
  return desktop_app_identity::client_database_connection_string(path);
}

core::Result<SqliteUrlTarget> sqlite_url_database_path(std::string_view url) {
  auto parsed = parse_sqlite_url(url);
  if (!parsed) {
    return core::fail(
        fmt::format("parse SQLite URL with {}: {}", sql_access_layer_name, parsed.error()));
  }
  if (parsed->in_memory()) return SqliteUrlTarget{.in_memory = true, .path = {}};
  return SqliteUrlTarget{.in_memory = false, .path = path_from_utf8(parsed->filename)};
}

namespace {

std::string database_key_of(std::string_view url) {
  auto parsed = parse_sqlite_url(url);
  if (!parsed || parsed->in_memory()) return std::string(url);
  std::string key =
      "file:" + native_path_text(path_from_utf8(parsed->filename).lexically_normal().native());
  // Drive letters compare without case.
  if (key.size() > 6 && key[6] == ':' && key[5] >= 'a' && key[5] <= 'z') {
    key[5] = static_cast<char>(key[5] - 'a' + 'A');
  }
  return key;
}

// The keys of the texts the program's statements name, which are few: every
// statement looks its database up by key at least twice (its lane, its
// pool), and the path's normalisation cost more than the statement's own
// binding. A key depends on the text alone.
constexpr std::size_t kept_database_keys = 64;

struct KeptDatabaseKeys {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> keys;  // guarded by mutex
};

KeptDatabaseKeys& kept_keys() {
  static KeptDatabaseKeys kept;
  return kept;
}

}  // namespace

std::string sqlite_database_key(std::string_view url) {
  KeptDatabaseKeys& kept = kept_keys();
  {
    std::lock_guard lock(kept.mutex);
    if (auto found = kept.keys.find(std::string(url)); found != kept.keys.end())
      return found->second;
  }
  std::string key = database_key_of(url);
  std::lock_guard lock(kept.mutex);
  if (kept.keys.size() >= kept_database_keys) kept.keys.clear();
  kept.keys.emplace(std::string(url), key);
  return key;
}

std::string path_display_text(const std::filesystem::path& path) {
  return native_path_text(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace velquist_lib::client_sqlite
