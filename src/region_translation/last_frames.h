#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/poison_mutex.h"
#include "src/managed_image/managed_image_handle.h"
#include "src/region_translation/frame_fingerprint.h"

// The watched session's last frame handed over in full: its pixels as
// grabbed, what was derived from them and a lease of its own on its managed
// image. A frame whose pixels equal it is the same picture, so it is handed
// over under a new lease on that image instead of being derived, written and
// read back again. One session is watched at a time, so only the session
// captured last keeps its frame (a session never ended loses it to the
// next), and the overlay's stop and the exit drop it too.
namespace velquist_lib::region_translation {

struct RegionTranslationLastFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;  // as grabbed
  GrayImage thumbnail;
  RegionTranslationAppearanceGrid appearance_grid;
  std::string appearance_grid_json;                   // the grid as the reply writes it
  commands::managed_image::ManagedImageHandle image;  // the lease kept here
};

// What a frame equal to the last one takes over from it: the grid already
// written, so an unchanged frame's reply neither derives nor writes it again.
struct RegionTranslationSameFrame {
  GrayImage thumbnail;
  RegionTranslationAppearanceGrid appearance_grid;
  std::string appearance_grid_json;
  commands::managed_image::ManagedImageHandle image;  // the kept lease, to retain
};

class RegionTranslationLastFrames {
 public:
  // The last frame's derived values when `bgra` equals its pixels.
  std::optional<RegionTranslationSameFrame> same_as_last(std::string_view session_id,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> bgra);

  // Keeps `frame` as the session's last one and drops every other session's;
  // the leases they held are the caller's to give back.
  std::vector<commands::managed_image::ManagedImageHandle> keep(std::string_view session_id,
                                                                RegionTranslationLastFrame frame);

  // Forgets the session's last frame; its lease, if any, is the caller's to
  // give back.
  std::optional<commands::managed_image::ManagedImageHandle> forget(std::string_view session_id);

  // Forgets every session's last frame; their leases are the caller's to give back.
  std::vector<commands::managed_image::ManagedImageHandle> forget_all();

  std::size_t sessions();

 private:
  core::PoisonMutex<std::map<std::string, RegionTranslationLastFrame, std::less<>>> sessions_;
};

// The process's one set of last frames, made at first use.
RegionTranslationLastFrames& region_translation_last_frames();

}  // namespace velquist_lib::region_translation
