#include "src/region_translation/overlay_update.h"

#include <fmt/format.h>

#include <future>
#include <vector>

#include "src/managed_image/managed_image_decode_lease.h"
#include "src/platform/files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::region_translation {

namespace {

namespace mi = commands::managed_image;

// One block at a time; a refused lease leaves the block's path empty and
// is not logged.
std::vector<mi::ManagedImageDecodeAccess> secure_source_frames(
    const mi::ManagedImageStore& store, RegionTranslationOverlaySnapshot& snapshot) {
  std::vector<mi::ManagedImageDecodeAccess> leases;
  for (RegionTranslationOverlaySession& session : snapshot.sessions) {
    for (RegionTranslationOverlayBlock& block : session.blocks) {
      if (!block.source_frame) continue;
      std::promise<core::Result<mi::ManagedImageDecodeAccess, mi::ManagedImageError>> granted;
      auto ready = granted.get_future();
      mi::await_managed_image_decode(store, block.source_frame->image, [&granted](auto access) {
        granted.set_value(std::move(access));
      });
      auto access = ready.get();
      if (!access) continue;
      block.source_frame->leased_image_path = platform::path_text(access->lease.content_path());
      leases.push_back(std::move(*access));
    }
  }
  return leases;
}

}  // namespace

OverlayReply<RegionTranslationOverlayUpdateResult> update_region_translation_overlay(
    const mi::ManagedImageStore& store, RegionTranslationOverlayControl& control,
    RegionTranslationOverlaySnapshot snapshot, std::optional<OverlaySystemVersion> version) {
  std::vector<mi::ManagedImageDecodeAccess> leases = secure_source_frames(store, snapshot);
  OverlayReply<RegionTranslationOverlayUpdateResult> result =
      overlay_platform_supported(version ? std::optional(version->major) : std::nullopt,
                                 version ? std::optional(version->build) : std::nullopt)
          ? control.update(std::move(snapshot))
          : std::unexpected(overlay_platform_unavailable());
  if (!result) {
    const RegionTranslationError& failed = result.error();
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::terminal_failure, region_translation_log_target,
        fmt::format(
            "event=region_translation.overlay_update_terminal stage={} kind={} nativeErrorCode={}",
            failed.stage, error_kind_log_name(failed.kind),
            native_code_log_text(failed.native_error_code)));
  }
  // Given back in the order they were taken, each with its queue place.
  for (mi::ManagedImageDecodeAccess& lease : leases) {
    mi::ManagedImageDecodeAccess released = std::move(lease);
  }
  return result;
}

}  // namespace velquist_lib::region_translation
