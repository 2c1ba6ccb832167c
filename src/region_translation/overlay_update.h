#pragma once

#include <cstdint>
#include <optional>

#include "src/managed_image/managed_image_store.h"
#include "src/region_translation/overlay_control.h"

// One overlay update as the command runs it: the blocks' source frames are
// secured by decode leases, one for each image and one decode-queue place
// for the update (their files named in the snapshot), the system
// is checked for window capture exclusion, the snapshot goes to the overlay
// thread, a failure is logged, and the leases are given back whatever came.
namespace velquist_lib::region_translation {

struct OverlaySystemVersion {
  std::uint32_t major = 0;
  std::uint32_t build = 0;
};

// Blocks until the update's queue place is granted, every lease granted or
// refused, and the thread answered
// (at most the control's wait for its readiness and again for the reply).
OverlayReply<RegionTranslationOverlayUpdateResult> update_region_translation_overlay(
    const commands::managed_image::ManagedImageStore& store,
    RegionTranslationOverlayControl& control, RegionTranslationOverlaySnapshot snapshot,
    std::optional<OverlaySystemVersion> version);

}  // namespace velquist_lib::region_translation
