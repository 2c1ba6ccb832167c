#include "src/region_translation/overlay_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "src/managed_image/managed_image_decode_lease.h"
#include "src/platform/files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::region_translation {

namespace {

namespace mi = commands::managed_image;

// What an update holds while the overlay paints: a read lease for each
// image its blocks name, and one place in the decode queue for the whole
// update, since the overlay thread decodes one frame at a time. A place per
// block would have the update wait for a place it holds itself once it
// frames more blocks than the queue has places.
struct SecuredFrames {
  std::vector<mi::ManagedImageDecodeLease> leases;
  mi::ManagedImageDecodeSlot slot;
};

bool same_handle(const mi::ManagedImageHandle& a, const mi::ManagedImageHandle& b) {
  return a.asset_id == b.asset_id && a.lease_id == b.lease_id && a.kind == b.kind &&
         a.width == b.width && a.height == b.height && a.mime_type == b.mime_type &&
         a.byte_size == b.byte_size;
}

// Blocks in snapshot order; a refused lease leaves the block's path empty
// and is not logged. Blocks naming one handle share its lease.
SecuredFrames secure_source_frames(const mi::ManagedImageStore& store,
                                   RegionTranslationOverlaySnapshot& snapshot) {
  SecuredFrames secured;
  struct Granted {
    const mi::ManagedImageHandle* handle;
    std::string path;
  };
  std::vector<Granted> granted;
  for (RegionTranslationOverlaySession& session : snapshot.sessions) {
    for (RegionTranslationOverlayBlock& block : session.blocks) {
      if (!block.source_frame) continue;
      const mi::ManagedImageHandle& image = block.source_frame->image;
      if (auto known = std::ranges::find_if(
              granted, [&](const Granted& g) { return same_handle(*g.handle, image); });
          known != granted.end()) {
        block.source_frame->leased_image_path = known->path;
        continue;
      }
      std::optional<mi::ManagedImageDecodeLease> lease;
      if (!secured.slot.held()) {
        // The first image waits for the update's place in the queue.
        std::promise<core::Result<mi::ManagedImageDecodeAccess, mi::ManagedImageError>> answer;
        auto ready = answer.get_future();
        mi::await_managed_image_decode(
            store, image, [&answer](auto access) { answer.set_value(std::move(access)); });
        auto access = ready.get();
        if (!access) continue;
        secured.slot = std::move(access->slot);
        lease.emplace(std::move(access->lease));
      } else {
        auto opened = mi::open_managed_image_decode_lease(store, image);
        if (!opened) continue;
        lease.emplace(std::move(*opened));
      }
      std::string path = platform::path_text(lease->content_path());
      block.source_frame->leased_image_path = path;
      granted.push_back(Granted{&image, std::move(path)});
      secured.leases.push_back(std::move(*lease));
    }
  }
  return secured;
}

}  // namespace

OverlayReply<RegionTranslationOverlayUpdateResult> update_region_translation_overlay(
    const mi::ManagedImageStore& store, RegionTranslationOverlayControl& control,
    RegionTranslationOverlaySnapshot snapshot, std::optional<OverlaySystemVersion> version) {
  SecuredFrames secured = secure_source_frames(store, snapshot);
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
  // Given back in the order they were taken, then the queue's place.
  for (mi::ManagedImageDecodeLease& lease : secured.leases) {
    mi::ManagedImageDecodeLease released = std::move(lease);
  }
  secured.slot.free();
  return result;
}

}  // namespace velquist_lib::region_translation
