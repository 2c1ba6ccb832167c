#include "src/commands/region_translation_ipc.h"

#include <string>

#include "src/application_window_runtime/windows_os_version.h"
#include "src/region_translation/overlay_service.h"
#include "src/region_translation/overlay_update.h"
#include "src/region_translation/region_frame_capture.h"
#include "src/region_translation/region_monitors.h"

namespace velquist_lib::commands::region_translation {

namespace {

namespace engine = velquist_lib::region_translation;

struct RegionTranslationContext {
  shell::App* app = nullptr;
  const managed_image::ManagedImageStore* store = nullptr;
};

struct UpdateArgs {
  engine::RegionTranslationOverlaySnapshot snapshot;
};
shell::ArgStatus read_args(const shell::ArgReader& in, UpdateArgs& args) {
  return in.read({{"snapshot", args.snapshot}});
}

struct CaptureArgs {
  engine::RegionTranslationCaptureRequest request;
};
shell::ArgStatus read_args(const shell::ArgReader& in, CaptureArgs& args) {
  return in.read({{"request", args.request}});
}

struct ResetArgs {
  std::string session_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ResetArgs& args) {
  return in.read({{"sessionId", args.session_id}});
}

// The reply written as text: an unchanged frame's grid is the last frame's text.
core::Result<shell::JsonText, core::Json> capture(const RegionTranslationContext& context,
                                                  const CaptureArgs& args) {
  if (context.store == nullptr) {
    return std::unexpected(engine::to_json(engine::RegionTranslationError{
        engine::RegionTranslationErrorKind::capture_failed, "managed-image-import",
        "captured frame could not be registered", std::nullopt}));
  }
  auto captured = engine::capture_region_translation_screen_frame(
      *context.store, engine::region_translation_frame_history(),
      engine::region_translation_last_frames(), args.request);
  if (!captured) return std::unexpected(engine::to_json(captured.error()));
  return shell::JsonText{engine::to_json_text(*captured)};
}

std::optional<engine::OverlaySystemVersion> system_version() {
  const auto& version = application_window_runtime::windows_os_version();
  if (!version) return std::nullopt;
  return engine::OverlaySystemVersion{version->major, version->build};
}

core::Result<core::Json, core::Json> update(const RegionTranslationContext& context,
                                            UpdateArgs args) {
  if (context.store == nullptr) {
    return std::unexpected(
        engine::to_json(engine::overlay_thread_unavailable("secure source frames")));
  }
  auto updated = engine::update_region_translation_overlay(
      *context.store, engine::region_translation_overlay_control(*context.app),
      std::move(args.snapshot), system_version());
  if (!updated) return std::unexpected(engine::to_json(updated.error()));
  return engine::to_json(*updated);
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<RegionTranslationContext>("region_translation")
      .resolved_by([](shell::App& app) -> core::Result<RegionTranslationContext> {
        return RegionTranslationContext{
            &app, shell::registered<managed_image::ManagedImageStore>(app).value_or(nullptr)};
      })
      .row<CaptureArgs>("capture_region_translation_frame", shell::RunsOn::arrival,
                        [](RegionTranslationContext& context,
                           CaptureArgs args) -> core::Result<shell::JsonText, core::Json> {
                          return capture(context, args);
                        })
      .row<ResetArgs>(
          "reset_region_translation_frame_history", shell::RunsOn::arrival,
          [](RegionTranslationContext& context, ResetArgs args) -> core::Result<core::Json> {
            engine::reset_region_translation_frames(
                context.store, engine::region_translation_frame_history(),
                engine::region_translation_last_frames(), args.session_id);
            return core::Json(nullptr);
          })
      .row<UpdateArgs>("update_region_translation_overlay", shell::RunsOn::blocking_pool,
                       [](RegionTranslationContext& context,
                          UpdateArgs args) -> core::Result<core::Json, core::Json> {
                         return update(context, std::move(args));
                       })
      .row<shell::NoArgs>("shutdown_region_translation_overlay", shell::RunsOn::arrival,
                          [](RegionTranslationContext& context,
                             shell::NoArgs) -> core::Result<core::Json, core::Json> {
                            auto stopped = engine::stop_region_translation_overlay_thread();
                            // The session ends with its overlay, whether the thread's stop was
                            // heard or not.
                            engine::release_region_translation_last_frames(
                                context.store, engine::region_translation_last_frames());
                            if (!stopped) return std::unexpected(engine::to_json(stopped.error()));
                            return core::Json(nullptr);
                          })
      .row<shell::NoArgs>(
          "region_translation_native_capability", shell::RunsOn::arrival,
          [](RegionTranslationContext&, shell::NoArgs) -> core::Result<core::Json> {
            const auto version = system_version();
            return engine::region_translation_native_capability(engine::overlay_platform_supported(
                version ? std::optional(version->major) : std::nullopt,
                version ? std::optional(version->build) : std::nullopt));
          })
      .done();
}

}  // namespace velquist_lib::commands::region_translation
