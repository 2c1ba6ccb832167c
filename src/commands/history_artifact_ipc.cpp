#include "src/commands/history_artifact_ipc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "src/history_artifacts/history_artifact_deletion.h"
#include "src/history_artifacts/history_artifact_store.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::history_artifacts {

namespace {

namespace fs = std::filesystem;

using Context = HistoryArtifactContext;

constexpr std::size_t max_artifact_bytes = 64ull * 1024 * 1024;

// An array of integers 0-255; anything else in it is "expected u8".
core::Result<std::string, core::JsonError> read_byte_array(const core::Json& json) {
  if (!json.is_array()) return core::fail(core::json_invalid_type(json, "a sequence"));
  std::string bytes;
  bytes.reserve(json.size());
  for (const auto& item : json) {
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
        item.get<std::int64_t>() > 255) {
      return core::fail(core::json_invalid_type(item, "u8"));
    }
    bytes.push_back(static_cast<char>(item.get<std::int64_t>()));
  }
  return bytes;
}

struct WriteArgs {
  std::string bytes;
  std::optional<std::string> media_type;
};
shell::ArgStatus read_args(const shell::ArgReader& in, WriteArgs& args) {
  return in.read({{"bytes", args.bytes, &read_byte_array}, {"mediaType", args.media_type}});
}

struct LocatorArgs {
  std::string managed_path;
};
shell::ArgStatus read_args(const shell::ArgReader& in, LocatorArgs& args) {
  return in.read({{"managedPath", args.managed_path}});
}

struct LeaseArgs {
  std::string managed_path;
  std::uint64_t write_lease_id = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, LeaseArgs& args) {
  return in.read({{"managedPath", args.managed_path}, {"writeLeaseId", args.write_lease_id}});
}

struct CaptureArgs {
  std::string capture_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, CaptureArgs& args) {
  return in.read({{"captureId", args.capture_id}});
}

core::Result<core::Json> delete_located(Context& context, const LocatorArgs& args,
                                        bool inactive_only) {
  const fs::path dir = TRY(context.resolve_history_dir());
  return delete_history_artifact_file(*context.owner, dir, args.managed_path, inactive_only);
}

using shell::NoArgs;
constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("history_artifact")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        Context* context = TRY(shell::registered<Context>(app));
        if (context->owner == nullptr) return core::fail("HistoryArtifactContext with an owner");
        return *context;
      })
      .fault([](std::string_view command, std::string_view what) -> core::Json {
        if (command == "read_history_artifact") return std::string(read_worker_failed_text);
        return std::string(task_failed_prefix) + std::string(what);
      })
      .row<WriteArgs>(
          "write_history_artifact", pool,
          [](Context& context, WriteArgs args) -> core::Result<core::Json> {
            if (args.bytes.size() > max_artifact_bytes)
              return core::fail("history artifact exceeds 64 MiB");
            const StoredMediaType stored = stored_media_type(args.media_type);
            const fs::path dir = TRY(context.resolve_history_dir());
            if (auto created = platform::create_folder_all(dir); !created) {
              return core::fail("create history artifact dir: " + created.error().text());
            }
            return to_json(TRY(persist_history_artifact(*context.owner, dir, args.bytes,
                                                        stored.media_type, stored.extension)));
          })
      .row<LeaseArgs>(
          "release_history_artifact_write_lease", pool,
          [](Context& context, LeaseArgs args) -> core::Result<core::Json> {
            const fs::path dir = TRY(context.resolve_history_dir());
            auto access = TRY(context.owner->lock());
            const fs::path managed = TRY(resolve_history_artifact_locator(dir, args.managed_path));
            return core::Json(TRY(release_write_lease(access, args.write_lease_id, managed)));
          })
      .row<NoArgs>("recover_history_artifact_files", pool,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     const fs::path dir = TRY(context.resolve_history_dir());
                     return core::Json(TRY(scan_history_artifacts_at_startup(*context.owner, dir)));
                   })
      .row<NoArgs>("finish_history_artifact_startup_recovery", shell::RunsOn::arrival,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     TRY(finish_history_artifact_recovery(*context.owner));
                     return core::Json(nullptr);
                   })
      .row<LocatorArgs>(
          "delete_history_artifact", pool,
          [](Context& context, LocatorArgs args) { return delete_located(context, args, false); })
      .row<LocatorArgs>(
          "delete_inactive_history_artifact", pool,
          [](Context& context, LocatorArgs args) { return delete_located(context, args, true); })
      .row<CaptureArgs>("delete_ocr_capture", pool,
                        [](Context& context, CaptureArgs args) -> core::Result<core::Json> {
                          TRY(check_capture_id(args.capture_id));
                          const fs::path dir = TRY(context.resolve_history_dir());
                          TRY(delete_ocr_capture_files(*context.owner, dir, args.capture_id));
                          return core::Json(nullptr);
                        })
      .row<NoArgs>("get_ocr_history_size", pool,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     const fs::path dir = TRY(context.resolve_history_dir());
                     const auto size = TRY(ocr_history_size(dir));
                     core::Json json = core::Json::object();
                     json["count"] = size.count;
                     json["bytes"] = size.bytes;
                     return json;
                   })
      // The read takes no owner: a write publishes by rename, so the read sees
      // a whole old or a whole new file, and a file deleted meanwhile is
      // unavailable. The page gets the stored bytes as they are.
      .row<LocatorArgs>("read_history_artifact", pool,
                        [](Context& context, LocatorArgs args) -> core::Result<shell::Bytes> {
                          const fs::path dir = TRY(context.resolve_history_dir());
                          const fs::path managed =
                              TRY(resolve_regular_history_artifact(dir, args.managed_path));
                          auto bytes = platform::read_file(managed);
                          if (!bytes) return core::fail(std::string(file_unavailable_text));
                          return shell::Bytes{std::move(*bytes)};
                        })
      .done();
}

}  // namespace velquist_lib::commands::history_artifacts
