#include "src/commands/managed_image_ipc.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/core/percent_encoding.h"
#include "src/core/url.h"
#include "src/managed_image/managed_image_batch.h"
#include "src/managed_image/managed_image_decode_lease.h"
#include "src/managed_image/managed_image_leases.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/shell/file_dialogs.h"

namespace velquist_lib::commands::managed_image {

namespace {

using Code = ManagedImageErrorCode;
using Stage = ManagedImageStage;

struct ManagedImageContext {
  shell::App* app = nullptr;
  const ManagedImageStore* store = nullptr;
};

struct HandleArgs {
  ManagedImageHandle handle;
};
shell::ArgStatus read_args(const shell::ArgReader& in, HandleArgs& args) {
  return in.read({{"handle", args.handle}});
}

// The image is the call's raw body; a JSON body is refused by the body itself.
struct RawImageArgs {
  std::optional<std::string> bytes;
};
shell::ArgStatus read_args(const shell::ArgReader& in, RawImageArgs& args) {
  if (const shell::RawBytes* raw = in.bytes()) args.bytes = raw->bytes;
  return {};
}

core::Json registry_unavailable(Stage stage) {
  return to_json(new_managed_image_error(Code::registry_unavailable, stage,
                                         "managed image registry is unavailable"));
}

// A worker that threw, or a store that is missing, answers as the registry
// being unavailable at the command's stage.
core::Json worker_failure(std::string_view command) {
  return registry_unavailable(command == "read_managed_image" ? Stage::read
                                                              : Stage::register_image);
}

template <class T>
core::Result<core::Json, core::Json> answer(core::Result<T, ManagedImageError> reply) {
  if (!reply) return core::fail(to_json(reply.error()));
  return to_json(*reply);
}

const std::vector<platform::FileDialogFilter>& image_filters() {
  static const std::vector<platform::FileDialogFilter> filters{
      {"Images", {"png", "jpg", "jpeg", "bmp"}}};
  return filters;
}

// A path as given; a file URL of this machine as its local path ("/C:/x" a
// drive path); any other URL is nothing.
std::optional<std::filesystem::path> local_path_of(const platform::FileDialogEntry& entry) {
  if (entry.url.empty()) return entry.path;
  auto url = core::parse_url(entry.url);
  if (!url || url->scheme != "file" || url->opaque_path || url->path.empty()) return std::nullopt;
  if (url->host && !url->host->empty() && *url->host != "localhost") return std::nullopt;
  std::string text;
  for (const std::string& segment : url->path) {
    const std::string decoded = core::percent_decode(segment);
    if (decoded.find('\0') != std::string::npos || decoded.find('/') != std::string::npos)
      return std::nullopt;
    text += "/" + decoded;
  }
  if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[1])) && text[2] == ':')
    text.erase(0, 1);
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

core::Result<std::optional<std::vector<platform::FileDialogEntry>>, core::Json> pick(
    shell::App& app, bool multiple) {
  auto picked =
      shell::ask_open_file_dialog(app, platform::OpenFileDialogRequest{image_filters(), multiple});
  if (!picked) return core::fail(registry_unavailable(Stage::register_image));
  return std::move(*picked);
}

core::Result<core::Json, core::Json> select_images(const ManagedImageContext& context) {
  const auto picked = TRY(pick(*context.app, true));
  std::vector<std::filesystem::path> paths;
  if (picked) {
    for (const platform::FileDialogEntry& entry : *picked) {
      if (auto path = local_path_of(entry)) paths.push_back(std::move(*path));
    }
  }
  return to_json(collect_managed_image_handles(*context.store, paths));
}

core::Result<core::Json, core::Json> select_image(const ManagedImageContext& context) {
  const auto picked = TRY(pick(*context.app, false));
  if (!picked || picked->empty()) return core::Json(nullptr);
  auto path = local_path_of(picked->front());
  if (!path)
    return core::fail(to_json(new_managed_image_error(
        Code::asset_unavailable, Stage::register_image, "managed image content is unavailable")));
  return answer(import_managed_image_file(*context.store, *path));
}

core::Result<shell::Bytes, core::Json> read_image(const ManagedImageContext& context,
                                                  const ManagedImageHandle& handle) {
  auto lease = open_managed_image_decode_lease(*context.store, handle);
  if (!lease) return core::fail(to_json(lease.error()));
  auto content = read_managed_image_content(*lease);
  if (!content) return core::fail(to_json(content.error()));
  return shell::Bytes{std::string(content->begin(), content->end())};
}

core::Result<core::Json, core::Json> import_image(const ManagedImageContext& context,
                                                  const RawImageArgs& args) {
  if (!args.bytes)
    return core::fail(
        to_json(new_managed_image_error(Code::invalid_image, Stage::register_image,
                                        "managed image import requires a raw binary body")));
  const auto* data = reinterpret_cast<const std::uint8_t*>(args.bytes->data());
  return answer(register_managed_image_bytes(*context.store, std::span(data, args.bytes->size())));
}

using Context = ManagedImageContext;
constexpr shell::RunsOn main_thread = shell::RunsOn::arrival;
constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

void handle_managed_image_drop_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.window_label != "ocr" || event.kind != shell::WindowEventKind::drag_drop) return;
  // A missing store loses the drop with a line, as its commands answer then.
  auto store = shell::registered<ManagedImageStore>(app);
  if (!store) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, "velquist_lib",
        "[managed-image] drop projection failed: managed image registry is unavailable");
    return;
  }
  app.runtime().spawn_blocking([&app, &images = **store, paths = event.paths] {
    run_managed_image_drop_projection(app, images, paths);
  });
}

void run_managed_image_drop_projection(shell::App& app, const ManagedImageStore& store,
                                       const std::vector<std::filesystem::path>& paths) {
  const ManagedImageBatch batch = collect_managed_image_handles(store, paths);
  if (auto emitted = app.emit("ocr-managed-image-drop", to_json(batch)); !emitted) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, "velquist_lib",
        "[managed-image] drop projection failed: " + emitted.error());
  }
}

shell::CommandFamily command_family() {
  return shell::Family<Context>("managed_image")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{&app, TRY(shell::registered<ManagedImageStore>(app))};
      })
      .unresolved(
          [](std::string_view command, std::string_view) { return worker_failure(command); })
      .fault([](std::string_view command, std::string_view) { return worker_failure(command); })
      .row<HandleArgs>("retain_managed_image", main_thread,
                       [](Context& context, HandleArgs args) {
                         return answer(retain_managed_image(*context.store, args.handle));
                       })
      .row<HandleArgs>("release_managed_image", main_thread,
                       [](Context& context, HandleArgs args) {
                         return answer(release_managed_image(*context.store, args.handle));
                       })
      .row<HandleArgs>(
          "read_managed_image", pool,
          [](Context& context, HandleArgs args) { return read_image(context, args.handle); })
      .row<RawImageArgs>(
          "import_managed_image", pool,
          [](Context& context, RawImageArgs args) { return import_image(context, args); })
      .row<shell::NoArgs>("select_managed_images", pool,
                          [](Context& context, shell::NoArgs) { return select_images(context); })
      .row<shell::NoArgs>("select_managed_image", pool,
                          [](Context& context, shell::NoArgs) { return select_image(context); })
      .done();
}

}  // namespace velquist_lib::commands::managed_image
