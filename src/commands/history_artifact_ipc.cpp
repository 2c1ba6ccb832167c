#include "src/commands/history_artifact_ipc.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "src/history_artifacts/history_artifact_deletion.h"
#include "src/history_artifacts/history_artifact_store.h"
#include "src/platform/files.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace ha = velquist_lib::commands::history_artifacts;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_artifact_bytes = 64ull * 1024 * 1024;
constexpr std::string_view read_worker_failed_text = "history artifact read worker failed";

ha::HistoryArtifactContext* context_of(shell::Invoke& call) {
  auto* context = call.app->try_state<ha::HistoryArtifactContext>();
  if (context == nullptr || context->owner == nullptr) {
    call.responder.reject("`" + call.command + "` needs HistoryArtifactContext, not registered");
    return nullptr;
  }
  return context;
}

// The work on the blocking pool; a worker that throws answers "task failed: ...".
void on_blocking_pool(const shell::Invoke& call, std::function<core::Result<core::Json>()> work) {
  call.app->runtime().spawn_blocking([work = std::move(work), responder = call.responder] {
    try {
      auto reply = work();
      if (reply) responder.resolve(std::move(*reply));
      else responder.reject(std::move(reply).error());
    } catch (const std::exception& fault) {
      responder.reject(std::string("task failed: ") + fault.what());
      throw;
    }
  });
}

core::Result<std::string, core::Json> decode_bytes(const shell::Invoke& call) {
  const core::Json* member = TRY(shell::find_argument(call, call.command, "bytes", false));
  if (!member->is_array()) return core::fail(shell::invalid_args(call.command, "bytes", shell::invalid_type_text(*member, "a sequence")));
  std::string bytes;
  bytes.reserve(member->size());
  for (const auto& item : *member) {
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255) {
      return core::fail(shell::invalid_args(call.command, "bytes", shell::invalid_type_text(item, "u8")));
    }
    bytes.push_back(static_cast<char>(item.get<std::int64_t>()));
  }
  return bytes;
}

// Locator commands share their decoding and their run under the owner.
void answer_locator_command(shell::Invoke call, bool inactive_only) {
  auto locator = shell::decode_arg<std::string>(call, call.command, "managedPath");
  if (!locator) return call.responder.reject(std::move(locator).error());
  auto* context = context_of(call);
  if (context == nullptr) return;
  on_blocking_pool(call, [context = *context, locator = std::move(*locator), inactive_only]() -> core::Result<core::Json> {
    const fs::path dir = TRY(context.resolve_history_dir());
    return ha::delete_history_artifact_file(*context.owner, dir, locator, inactive_only);
  });
}

}  // namespace

void write_history_artifact(shell::Invoke call) {
  auto bytes = decode_bytes(call);
  if (!bytes) return call.responder.reject(std::move(bytes).error());
  auto media_type = shell::decode_optional_arg<std::string>(call, call.command, "mediaType");
  if (!media_type) return call.responder.reject(std::move(media_type).error());
  if (bytes->size() > max_artifact_bytes) return call.responder.reject("history artifact exceeds 64 MiB");
  auto* context = context_of(call);
  if (context == nullptr) return;
  on_blocking_pool(call, [context = *context, bytes = std::move(*bytes), stored = ha::stored_media_type(*media_type)]() -> core::Result<core::Json> {
    const fs::path dir = TRY(context.resolve_history_dir());
    if (auto created = platform::create_folder_all(dir); !created) {
      return core::fail("create history artifact dir: " + created.error().text());
    }
    return ha::to_json(TRY(ha::persist_history_artifact(*context.owner, dir, bytes, stored.media_type, stored.extension)));
  });
}

void release_history_artifact_write_lease(shell::Invoke call) {
  auto locator = shell::decode_arg<std::string>(call, call.command, "managedPath");
  if (!locator) return call.responder.reject(std::move(locator).error());
  auto lease = shell::decode_arg<std::uint64_t>(call, call.command, "writeLeaseId");
  if (!lease) return call.responder.reject(std::move(lease).error());
  auto* context = context_of(call);
  if (context == nullptr) return;
  on_blocking_pool(call, [context = *context, locator = std::move(*locator), lease = *lease]() -> core::Result<core::Json> {
    const fs::path dir = TRY(context.resolve_history_dir());
    auto access = TRY(context.owner->lock());
    const fs::path managed = TRY(ha::resolve_history_artifact_locator(dir, locator));
    return core::Json(TRY(ha::release_write_lease(access, lease, managed)));
  });
}

void recover_history_artifact_files(shell::Invoke call) {
  auto* context = context_of(call);
  if (context == nullptr) return;
  on_blocking_pool(call, [context = *context]() -> core::Result<core::Json> {
    const fs::path dir = TRY(context.resolve_history_dir());
    return core::Json(TRY(ha::scan_history_artifacts_at_startup(*context.owner, dir)));
  });
}

void finish_history_artifact_startup_recovery(shell::Invoke call) {
  auto* context = context_of(call);
  if (context == nullptr) return;
  auto finished = ha::finish_history_artifact_recovery(*context->owner);
  if (!finished) return call.responder.reject(std::move(finished).error());
  call.responder.resolve(nullptr);
}

void delete_history_artifact(shell::Invoke call) { answer_locator_command(std::move(call), false); }

void delete_inactive_history_artifact(shell::Invoke call) { answer_locator_command(std::move(call), true); }

void delete_ocr_capture(shell::Invoke call) {
  auto capture_id = shell::decode_arg<std::string>(call, call.command, "captureId");
  if (!capture_id) return call.responder.reject(std::move(capture_id).error());
  if (auto checked = ha::check_capture_id(*capture_id); !checked) return call.responder.reject(std::move(checked).error());
  auto* context = context_of(call);
  if (context == nullptr) return;
  on_blocking_pool(call, [context = *context, capture_id = std::move(*capture_id)]() -> core::Result<core::Json> {
    const fs::path dir = TRY(context.resolve_history_dir());
    TRY(ha::delete_ocr_capture_files(*context.owner, dir, capture_id));
    return core::Json(nullptr);
  });
}

void get_ocr_history_size(shell::Invoke call) {
  auto* context = context_of(call);
  if (context == nullptr) return;
  on_blocking_pool(call, [context = *context]() -> core::Result<core::Json> {
    const fs::path dir = TRY(context.resolve_history_dir());
    const auto size = TRY(ha::ocr_history_size(dir));
    core::Json json = core::Json::object();
    json["count"] = size.count;
    json["bytes"] = size.bytes;
    return json;
  });
}

void read_history_artifact(shell::Invoke call) {
  auto locator = shell::decode_arg<std::string>(call, call.command, "managedPath");
  if (!locator) return call.responder.reject(std::move(locator).error());
  auto* context = context_of(call);
  if (context == nullptr) return;
  // The read takes no owner: a write publishes by rename, so the read sees a
  // whole old or a whole new file, and a file deleted meanwhile is unavailable.
  call.app->runtime().spawn_blocking([context = *context, locator = std::move(*locator), responder = call.responder] {
    try {
      auto read = [&]() -> core::Result<std::string> {
        const fs::path dir = TRY(context.resolve_history_dir());
        const fs::path managed = TRY(ha::resolve_regular_history_artifact(dir, locator));
        auto bytes = platform::read_file(managed);
        if (!bytes) return core::fail(std::string(ha::file_unavailable_text));
        return std::move(*bytes);
      }();
      if (read) responder.resolve_bytes(std::move(*read));
      else responder.reject(std::move(read).error());
    } catch (const std::exception&) {
      responder.reject(std::string(read_worker_failed_text));
      throw;
    }
  });
}

}  // namespace velquist_lib::command_wrappers
