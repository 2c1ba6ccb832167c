#include "src/extension_files/extension_data_paths.h"

#include "src/extension_files/data_path_resolution.h"
#include "src/extension_files/extension_files.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::extension {

namespace {

using platform::LinkMode;

constexpr std::int64_t unix_epoch_filetime_ticks = 116444736000000000;
constexpr std::int64_t filetime_ticks_per_second = 10000000;
constexpr std::int64_t filetime_ticks_per_ms = 10000;

}  // namespace

core::Result<core::Json> extension_resolve_data_path(const ExtensionStorageContext& context,
                                                     const ExtensionInstance& instance,
                                                     std::string_view path) {
  const std::filesystem::path resolved =
      TRY(resolve_extension_data_target_path(context, instance, path, DanglingLink::absent));
  return core::Json(platform::path_text(resolved));
}

std::optional<std::uint64_t> unix_ms_from_filetime_ticks(std::int64_t ticks) {
  if (ticks < unix_epoch_filetime_ticks) return std::nullopt;
  const std::int64_t since_epoch = ticks - unix_epoch_filetime_ticks;
  const std::int64_t seconds = since_epoch / filetime_ticks_per_second;
  const std::int64_t ms = (since_epoch % filetime_ticks_per_second) / filetime_ticks_per_ms;
  return static_cast<std::uint64_t>(seconds) * 1000 + static_cast<std::uint64_t>(ms);
}

core::Result<core::Json> extension_stat_data_path(const ExtensionStorageContext& context,
                                                  const ExtensionInstance& instance,
                                                  std::string_view path) {
  const std::filesystem::path resolved =
      TRY(resolve_extension_data_target_path(context, instance, path, DanglingLink::absent));
  const auto followed = platform::path_status(resolved, LinkMode::follow);
  if (!followed) {
    return core::Json{{"exists", false},  {"type", nullptr},  {"size", nullptr},
                      {"ctime", nullptr}, {"mtime", nullptr}, {"modifiedMs", nullptr}};
  }
  // One query serves size and both times; only the type needs the entry's own.
  const auto mtime = unix_ms_from_filetime_ticks(followed->last_write_ticks);
  if (!mtime)
    return core::fail("Invalid file modified time: second time provided was later than self");
  const auto own = platform::path_status(resolved, LinkMode::no_follow);
  if (!own) return core::fail("Failed to stat file: " + io_text(own.error()));
  const std::uint32_t type = data_path_type(own->is_link, own->is_directory);
  const auto ctime = unix_ms_from_filetime_ticks(followed->created_ticks);
  if (!ctime)
    return core::fail("Invalid file created time: second time provided was later than self");
  return core::Json{{"exists", true},  {"type", type},    {"size", followed->size_bytes},
                    {"ctime", *ctime}, {"mtime", *mtime}, {"modifiedMs", *mtime}};
}

}  // namespace velquist_lib::commands::extension
